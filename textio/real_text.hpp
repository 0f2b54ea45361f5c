#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace navsplice::textio {

// Outcome of converting one value text.
struct Conversion {
  enum class Status { Ok, InvalidCharacter, OutOfRange };
  Status status = Status::Ok;
  std::size_t errorIndex = 0;  // InvalidCharacter: index of the offending byte in the text
};

// Converts a value text (no blank, tab, comma or slash in it) for a Real
// target: leading '+', '-', '0' skipped (any '-' makes it negative), a
// mantissa of at most 17 significant digits (further digits dropped without
// rounding), an E/D/Q or bare-sign exponent, INF and NAN; the nearest double.
// A text without a significant digit is +0.0.
Conversion convertReal(std::string_view text, double& value);

// Converts a value text for a Logical target: leading periods skipped, then
// T/t gives 1 and F/f gives 0; false when the text is not a truth value.
bool convertLogical(std::string_view text, std::int32_t& value);

}  // namespace navsplice::textio
