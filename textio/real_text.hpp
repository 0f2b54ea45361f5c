#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/decimal_scan.hpp"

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

// The nearest double of m * 10^exponent10 (m > 0), or OutOfRange when it
// rounds to 2^1024 or beyond or lies below 2^-1073.
Conversion::Status nearestDouble(std::uint64_t m, std::int64_t exponent10, double& value);

// Converts a number of the common form at the start of [first, last) exactly
// as convertReal converts it, and returns where it stopped; nullptr when the
// text takes another form there or is out of range (the caller then
// converts the whole value text with convertReal). Bytes up to readableEnd
// (when given, >= last) may be loaded to scan faster.
inline const char* convertCommonReal(const char* first, const char* last, double& value,
                                     const char* readableEnd = nullptr) {
  DecimalNumber number;
  const char* stop = scanCommonDecimal(first, last, number, readableEnd);
  if (stop == nullptr) return nullptr;
  if (number.mantissa == 0) {
    value = 0.0;  // no significant digit: +0.0 whatever the sign
    return stop;
  }
  double magnitude = 0.0;
  if (!nearestDoubleFast(number.mantissa, number.exponent10, magnitude) &&
      nearestDouble(number.mantissa, number.exponent10, magnitude) != Conversion::Status::Ok) {
    return nullptr;
  }
  value = number.negative ? -magnitude : magnitude;
  return stop;
}

// Converts a value text for a Logical target: leading periods skipped, then
// T/t gives 1 and F/f gives 0; false when the text is not a truth value.
bool convertLogical(std::string_view text, std::int32_t& value);

}  // namespace navsplice::textio
