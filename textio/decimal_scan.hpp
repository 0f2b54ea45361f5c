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

inline constexpr std::uint64_t kPowersOf10[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};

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
      mantissa = mantissa * kPowersOf10[n] + combineEightDigits(aligned);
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

inline constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Characters that, right after a number of the common form, show that the
// text takes another form.
struct OtherFormTable {
  bool at[256] = {};
  constexpr OtherFormTable() {
    for (char c : {'+', '-', '.', 'E', 'e', 'D', 'd', 'Q', 'q'}) at[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr OtherFormTable kOtherFormAfterNumber;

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
// Leading zeros are skipped; at most 17 significant digits are kept. Bytes
// up to readableEnd (when given, >= last) may be loaded, never used.
inline const char* scanCommonDecimal(const char* first, const char* last, DecimalNumber& number,
                                     const char* readableEnd = nullptr) {
  if (readableEnd == nullptr) readableEnd = last;
  const char* p = first;
  if (p < last && (*p == '-' || *p == '+')) {
    number.negative = *p == '-';
    ++p;
  }
  while (p < last && *p == '0') ++p;
  int significant = 0;
  const char* integerStart = p;
  p = detail::takeDigits(p, last, readableEnd, number.mantissa, significant);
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
    p = detail::takeDigits(p, last, readableEnd, number.mantissa, significant);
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
  if (p < last && detail::kOtherFormAfterNumber.at[static_cast<unsigned char>(*p)]) {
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
