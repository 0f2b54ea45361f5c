#pragma once
// The hot path of number reading, kept inline: scanning the common form of a
// number into its decimal mantissa and exponent, and the exact fast
// conversion when both fit a double.
#include <bit>
#include <cstdint>
#include <cstring>

namespace navsplice::textio {

inline constexpr int kMaxSignificantDigits = 17;
// Exponent digits beyond this value only say "out of range"; saturating keeps
// the arithmetic far from overflow.
inline constexpr std::int64_t kExponentSaturation = 100000;

inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

namespace detail {

inline std::uint64_t loadEightBytes(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether eight bytes (first byte lowest) are all ASCII digits.
inline bool isEightDigits(std::uint64_t v) {
  return ((v & 0xF0F0F0F0F0F0F0F0) |
          (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The value of eight ASCII digits, the first byte the most significant.
inline std::uint32_t parseEightDigits(std::uint64_t v) {
  constexpr std::uint64_t kMask = 0x000000FF000000FF;
  constexpr std::uint64_t kMul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
  constexpr std::uint64_t kMul2 = 0x0000271000000001;  // 1 + (10000 << 32)
  v -= 0x3030303030303030;
  v = (v * 10) + (v >> 8);
  v = (((v & kMask) * kMul1) + (((v >> 16) & kMask) * kMul2)) >> 32;
  return static_cast<std::uint32_t>(v);
}

// Consumes the digits at p; the first ones go into the mantissa until it
// holds kMaxSignificantDigits, the rest are dropped without rounding. The
// caller guarantees that every digit here is significant.
inline const char* takeDigits(const char* p, const char* last, std::uint64_t& mantissa,
                              int& significant) {
  if constexpr (std::endian::native == std::endian::little) {
    while (significant <= kMaxSignificantDigits - 8 && last - p >= 8) {
      const std::uint64_t eight = loadEightBytes(p);
      if (!isEightDigits(eight)) break;
      mantissa = mantissa * 100000000 + parseEightDigits(eight);
      significant += 8;
      p += 8;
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

inline constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace detail

// A number of the common form: value = (negative ? -1 : 1) * mantissa * 10^exponent10.
struct DecimalNumber {
  std::uint64_t mantissa = 0;
  std::int64_t exponent10 = 0;
  bool negative = false;
};

// Scans [sign] digits [. digits] [E|D [sign] digits] at first; returns where
// it stopped, or nullptr when the text takes another form there (a second
// sign, a second point or exponent, a Q exponent, a bare-sign exponent).
// Leading zeros are skipped; at most 17 significant digits are kept.
inline const char* scanCommonDecimal(const char* first, const char* last, DecimalNumber& number) {
  const char* p = first;
  if (p < last && (*p == '-' || *p == '+')) {
    number.negative = *p == '-';
    ++p;
  }
  while (p < last && *p == '0') ++p;
  int significant = 0;
  const char* integerStart = p;
  p = detail::takeDigits(p, last, number.mantissa, significant);
  // Dropped integer digits still move the point.
  std::int64_t exponent10 = (p - integerStart) - significant;
  if (p < last && *p == '.') {
    ++p;
    if (significant == 0) {
      const char* zeros = p;
      while (p < last && *p == '0') ++p;
      exponent10 -= p - zeros;
    }
    const int before = significant;
    p = detail::takeDigits(p, last, number.mantissa, significant);
    exponent10 -= significant - before;
  }
  if (p < last && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
    ++p;
    while (p < last && *p == '0') ++p;
    bool exponentNegative = false;
    if (p < last && (*p == '-' || *p == '+')) {
      exponentNegative = *p == '-';
      ++p;
    }
    std::int64_t exponentPart = 0;
    for (; p < last && isDecimalDigit(*p); ++p) {
      if (exponentPart < kExponentSaturation) exponentPart = exponentPart * 10 + (*p - '0');
    }
    exponent10 += exponentNegative ? -exponentPart : exponentPart;
  }
  if (p < last && (*p == '+' || *p == '-' || *p == '.' || *p == 'E' || *p == 'e' || *p == 'D' ||
                   *p == 'd' || *p == 'Q' || *p == 'q')) {
    return nullptr;
  }
  number.exponent10 = exponent10;
  return p;
}

// mantissa * 10^exponent10 when both operands are exact doubles: a single
// correctly rounded operation. False when the exact slow path is needed.
inline bool nearestDoubleFast(std::uint64_t mantissa, std::int64_t exponent10, double& value) {
  constexpr std::uint64_t kExactMantissaLimit = std::uint64_t{1} << 53;
  if (mantissa > kExactMantissaLimit || exponent10 < -22 || exponent10 > 22) return false;
  const auto m = static_cast<double>(mantissa);
  value = exponent10 >= 0 ? m * detail::kExactPowersOf10[exponent10]
                          : m / detail::kExactPowersOf10[-exponent10];
  return true;
}

}  // namespace navsplice::textio
