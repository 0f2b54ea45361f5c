#pragma once
// The lexer of a value text for a Real target, the one grammar of number
// reading: it turns the text into sign, mantissa, decimal exponent or one of
// the words INF and NAN, and says where the grammar stops. The reader's
// common path and its general path both scan with it; they differ only in
// how much they may load past the text (digits are taken eight bytes at a
// time where that is allowed). Kept inline because it is the hot path.
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/powers_of_ten.hpp"

namespace navsplice::textio {

inline constexpr int kMaxSignificantDigits = 17;
// Exponent digits beyond this value only say "out of range"; saturating keeps
// the arithmetic far from overflow.
inline constexpr std::int64_t kExponentSaturation = 100000;

inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// What a value text stands for, as far as it follows the grammar.
struct RealLexeme {
  enum class Kind { Number, Infinity, NotANumber };
  Kind kind = Kind::Number;
  bool negative = false;  // a '-' among the leading characters
  // Number: value = (negative ? -1 : 1) * mantissa * 10^exponent10. The
  // mantissa holds at most kMaxSignificantDigits digits; 0 means the text
  // has no significant digit (the value is then +0.0 whatever the sign).
  // The words keep mantissa 0 and exponent10 0.
  std::uint64_t mantissa = 0;
  std::int64_t exponent10 = 0;
};

namespace detail {

inline std::uint64_t loadEightBytes(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The value of eight digit values 0..9 in the bytes of v, the first byte
// the most significant.
inline std::uint32_t combineEightDigits(std::uint64_t v) {
  constexpr std::uint64_t kMask = 0x000000FF000000FF;
  constexpr std::uint64_t kMul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
  constexpr std::uint64_t kMul2 = 0x0000271000000001;  // 1 + (10000 << 32)
  v = (v * 10) + (v >> 8);
  v = (((v & kMask) * kMul1) + (((v >> 16) & kMask) * kMul2)) >> 32;
  return static_cast<std::uint32_t>(v);
}

// Consumes the digits at p; the first ones go into the mantissa until it
// holds kMaxSignificantDigits, the rest are dropped without rounding. The
// caller guarantees that every digit here is significant, and that bytes up
// to readableEnd (>= last) may be loaded: runs of up to eight digits are
// then taken eight bytes at a time.
inline const char* takeDigits(const char* p, const char* last, const char* readableEnd,
                              std::uint64_t& mantissa, int& significant) {
  if constexpr (std::endian::native == std::endian::little) {
    while (readableEnd - p >= 8 && p < last) {
      // Digits become 0..9; every other byte gets its high bit (carries only
      // reach later bytes, which do not matter after the first non-digit).
      const std::uint64_t values = loadEightBytes(p) ^ 0x3030303030303030;
      const std::uint64_t nonDigits =
          ((values + 0x7676767676767676) | values) & 0x8080808080808080;
      auto n = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
      if (n > last - p) n = static_cast<int>(last - p);
      if (n == 0) return p;
      if (significant + n > kMaxSignificantDigits) break;  // the loop below drops the excess
      const std::uint64_t aligned = n == 8 ? values : values << (8 * (8 - n));
      mantissa = mantissa * kPowersOfTen[n] + combineEightDigits(aligned);
      significant += n;
      p += n;
      if (n < 8) return p;
    }
  }
  for (; p < last && isDecimalDigit(*p); ++p) {
    if (significant < kMaxSignificantDigits) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
      ++significant;
    }
  }
  return p;
}

constexpr bool isSign(char c) { return c == '+' || c == '-'; }
constexpr bool isExponentLetter(char c) {
  switch (c) {
    case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q':
      return true;
    default:
      return false;
  }
}

// Characters that start an exponent right after a mantissa: one look-up
// settles the usual case, a separator after the number.
struct ExponentStartTable {
  bool at[256] = {};
  constexpr ExponentStartTable() {
    for (int c = 0; c < 256; ++c) {
      at[c] = isExponentLetter(static_cast<char>(c)) || isSign(static_cast<char>(c));
    }
  }
};
inline constexpr ExponentStartTable kExponentStart;

inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool isWordStart(char c) { return lowerAscii(c) == 'i' || lowerAscii(c) == 'n'; }

// The word INF or NAN (any case) at p, which holds an 'i' or 'n': returns
// the end of the word, or p itself when the word is not complete there.
inline const char* scanWord(const char* p, const char* last, RealLexeme& lexeme) {
  const bool infinity = lowerAscii(*p) == 'i';
  const char* word = infinity ? "inf" : "nan";
  for (int k = 0; k < 3; ++k) {
    if (last - p <= k || lowerAscii(p[k]) != word[k]) return p;
  }
  lexeme.kind = infinity ? RealLexeme::Kind::Infinity : RealLexeme::Kind::NotANumber;
  return p + 3;
}

// Skips the leading '+', '-' and '0' at p, in any number and order; any
// '-' sets negative. Returns the first other character.
inline const char* skipLeadingCharacters(const char* p, const char* last, bool& negative) {
  for (; p < last; ++p) {
    const char c = *p;
    if (c > '0') break;  // '1'..'9' and letters: one comparison in the usual case
    if (c == '-') {
      negative = true;
    } else if (c != '+' && c != '0') {
      break;
    }
  }
  return p;
}

// The mantissa at p, after the leading characters: integer digits (all
// significant), an optional point and the fraction digits, whose zeros
// before the first significant digit only move the point. Sets the
// lexeme's mantissa and exponent10; returns where it stops.
inline const char* scanMantissa(const char* p, const char* last, const char* readableEnd,
                                RealLexeme& lexeme) {
  std::uint64_t mantissa = 0;
  int significant = 0;
  const char* const integerStart = p;
  p = takeDigits(p, last, readableEnd, mantissa, significant);
  std::int64_t exponent10 = (p - integerStart) - significant;  // dropped digits move the point
  if (p < last && *p == '.') {
    ++p;
    if (significant == 0) {
      const char* const zeros = p;
      while (p < last && *p == '0') ++p;
      exponent10 -= p - zeros;
    }
    const int before = significant;
    p = takeDigits(p, last, readableEnd, mantissa, significant);
    exponent10 -= significant - before;
  }
  lexeme.mantissa = mantissa;
  lexeme.exponent10 = exponent10;
  return p;
}

// The exponent after the mantissa, at p: an E/D/Q letter, zeros, an
// optional sign and digits; or a sign and digits. The sign can only follow
// a mantissa digit or point here, because the leading signs were all
// consumed before. Returns where it stops; without digits the exponent is 0
// (the caller's initial value when there is no exponent at all).
inline const char* scanExponent(const char* p, const char* last, std::int64_t& exponent) {
  if (p == last || !kExponentStart.at[static_cast<unsigned char>(*p)]) return p;
  if (isExponentLetter(*p)) {
    ++p;
    while (p < last && *p == '0') ++p;
  }
  bool negative = false;
  if (p < last && isSign(*p)) {
    negative = *p == '-';
    ++p;
  }
  std::int64_t magnitude = 0;
  for (; p < last && isDecimalDigit(*p); ++p) {
    if (magnitude < kExponentSaturation) magnitude = magnitude * 10 + (*p - '0');
  }
  exponent = negative ? -magnitude : magnitude;
  return p;
}

}  // namespace detail

// Scans the longest start of [first, last) that follows the grammar of a
// Real value text and returns where it stops: at last when the whole text
// is one value, otherwise at the first character that the grammar does not
// allow there. The grammar: leading '+', '-' and '0' in any order (any '-'
// makes it negative); then either INF or NAN in any case, or a mantissa of
// digits with an optional point, whose significant digits past
// kMaxSignificantDigits are dropped without rounding (dropped integer digits
// still move the point), and an optional exponent (E/D/Q letter, zeros,
// optional sign, digits; or a sign right after the mantissa, digits).
// Bytes up to readableEnd (when given, >= last) may be loaded, never used.
inline const char* scanRealText(const char* first, const char* last, RealLexeme& lexeme,
                                const char* readableEnd = nullptr) {
  if (readableEnd == nullptr) readableEnd = last;
  lexeme = RealLexeme{};
  const char* p = detail::skipLeadingCharacters(first, last, lexeme.negative);
  const char* const mantissaStart = p;
  p = detail::scanMantissa(p, last, readableEnd, lexeme);
  if (p == mantissaStart && p < last && detail::isWordStart(*p)) {
    return detail::scanWord(p, last, lexeme);
  }
  std::int64_t exponentPart = 0;
  p = detail::scanExponent(p, last, exponentPart);
  lexeme.exponent10 += exponentPart;
  return p;
}

// mantissa * 10^exponent10 when both operands are exact doubles: a single
// correctly rounded operation. False when the exact slow path is needed.
inline bool nearestDoubleFast(std::uint64_t mantissa, std::int64_t exponent10, double& value) {
  constexpr std::uint64_t kExactMantissaLimit = std::uint64_t{1} << 53;
  constexpr std::int64_t kLargestExactPower = kExactDoublePowersOfTen.size() - 1;
  if (mantissa > kExactMantissaLimit || exponent10 < -kLargestExactPower ||
      exponent10 > kLargestExactPower) {
    return false;
  }
  const auto m = static_cast<double>(mantissa);
  value = exponent10 >= 0 ? m * kExactDoublePowersOfTen[exponent10]
                          : m / kExactDoublePowersOfTen[-exponent10];
  return true;
}

}  // namespace navsplice::textio
