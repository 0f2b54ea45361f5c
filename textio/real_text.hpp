#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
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
// target: the whole text must follow the grammar of scanRealText (the
// first character that does not is the invalid one), and its value is
// realValue's. The value is left unchanged on failure.
Conversion convertReal(std::string_view text, double& value);

// The nearest double of m * 10^exponent10 (m > 0), or OutOfRange when it
// rounds to 2^1024 or beyond or lies below 2^-1073.
Conversion::Status nearestDouble(std::uint64_t m, std::int64_t exponent10, double& value);

// The value a lexeme stands for: the infinities, a quiet NaN whatever the
// sign, +0.0 without a significant digit, otherwise the nearest double
// (OutOfRange by nearestDouble's rule). The value is left unchanged on
// OutOfRange. Inline so that the common exact case costs one operation.
inline Conversion::Status realValue(const RealLexeme& lexeme, double& value) {
  if (lexeme.mantissa == 0) [[unlikely]] {  // a word, or no significant digit
    switch (lexeme.kind) {
      case RealLexeme::Kind::Infinity:
        value = lexeme.negative ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
        break;
      case RealLexeme::Kind::NotANumber:
        value = std::numeric_limits<double>::quiet_NaN();
        break;
      case RealLexeme::Kind::Number:
        value = 0.0;
        break;
    }
    return Conversion::Status::Ok;
  }
  double magnitude = 0.0;
  if (!nearestDoubleFast(lexeme.mantissa, lexeme.exponent10, magnitude)) {
    const Conversion::Status status = nearestDouble(lexeme.mantissa, lexeme.exponent10, magnitude);
    if (status != Conversion::Status::Ok) return status;
  }
  value = lexeme.negative ? -magnitude : magnitude;
  return Conversion::Status::Ok;
}

// Converts a value text for a Logical target: leading periods skipped, then
// T/t gives 1 and F/f gives 0; false when the text is not a truth value.
bool convertLogical(std::string_view text, std::int32_t& value);

}  // namespace navsplice::textio
