#pragma once
// The Fw.d renderer as an inline function, so that writers whose widths and
// decimals are known at compile time get code specialised for them. Every
// Fw.d field of the program goes through renderFixedInline: renderFixed and
// renderFixedField are the same code.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "textio/fixed_field.hpp"
#include "textio/powers_of_ten.hpp"

namespace navsplice::textio::detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The slow exact rounding, for values whose scaled fraction is too close to
// a half for the double product to decide.
[[gnu::cold]] std::uint64_t roundScaledExact(double a, int d);
// NaN and Inf, left-justified in a blank field.
[[gnu::cold]] void renderNonFinite(char* out, double v, int w);
[[gnu::cold]] void fillStars(char* out, int w);

[[gnu::always_inline]] inline std::uint64_t roundScaled(double a, int d) {
  double scaled = a * kExactDoublePowersOfTen[d];
  // scaled < 10^17 here, so the conversion truncates exactly (floor).
  const auto whole = static_cast<std::uint64_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  // scaled is within scaled * 2^-53 of a * 10^d, and cutting a after 18
  // significant digits moves it by less than scaled * 10^-17: away from the
  // half by more than that, the rounding is decided by scaled alone.
  double margin = scaled * 0x1p-51;
  if (std::fabs(fraction - 0.5) > margin) [[likely]] {
    return whole + (fraction > 0.5 ? 1 : 0);
  }
  return roundScaledExact(a, d);
}

// Writes exactly `count` decimal digits of q (leading zeros kept),
// right-aligned ending at end; returns the first digit.
[[gnu::always_inline]] inline char* writeDigitsExactly(char* end, std::uint64_t q, int count) {
  char* p = end;
  for (int i = 0; i < count / 2; ++i) {
    const auto pair = static_cast<std::size_t>(q % 100) * 2;
    q /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + pair, 2);
  }
  if (count % 2 != 0) *--p = static_cast<char>('0' + q % 10);
  return p;
}

// Writes the decimal digits of q (at least one), right-aligned ending at
// end; returns the first digit.
inline char* writeDigits(char* end, std::uint64_t q) {
  char* p = end;
  while (q >= 100) {
    const auto pair = static_cast<std::size_t>(q % 100) * 2;
    q /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + pair, 2);
  }
  if (q >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + static_cast<std::size_t>(q) * 2, 2);
  } else {
    *--p = static_cast<char>('0' + q);
  }
  return p;
}

[[gnu::always_inline]] inline void renderFixedInline(char* out, double v, int w, int d) {
  if (!std::isfinite(v)) [[unlikely]] {
    renderNonFinite(out, v, w);
    return;
  }
  const int integerWidth = w - d - 1;  // columns left of the point, sign included
  const double a = std::fabs(v);
  if (integerWidth < 0 || a >= kExactDoublePowersOfTen[integerWidth]) [[unlikely]] {
    fillStars(out, w);  // more integer digits than columns
    return;
  }
  const std::uint64_t q = a == 0.0 ? 0 : roundScaled(a, d);
  const bool negative = v < 0.0 && q != 0;
  const std::uint64_t scale = kPowersOfTen[d];
  const std::uint64_t integerPart = q / scale;
  const std::uint64_t fractionPart = q % scale;

  // Columns left for the integer digits once sign, point and decimals are in.
  const int integerColumns = w - ((negative ? 1 : 0) + 1 + d);
  if (integerPart != 0 && (integerColumns <= 0 || integerPart >= kPowersOfTen[integerColumns]))
      [[unlikely]] {
    fillStars(out, w);
    return;
  }
  if (integerPart == 0 && integerColumns < 0) [[unlikely]] {
    fillStars(out, w);
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w));
  char* p = writeDigitsExactly(out + w, fractionPart, d);
  *--p = '.';
  if (integerPart != 0) {
    p = writeDigits(p, integerPart);
  } else if (integerColumns > 0) {
    *--p = '0';  // the lone "0" before the point, dropped when it does not fit
  }
  if (negative) *--p = '-';
}

}  // namespace navsplice::textio::detail

namespace navsplice::textio {

// renderFixed for a field whose width and decimals are fixed at compile time.
template <int W, int D>
inline void renderFixedField(char* out, double v) {
  static_assert(1 <= W && W <= kMaxFixedWidth && 0 <= D && D <= kMaxFixedDecimals);
  detail::renderFixedInline(out, v, W, D);
}

}  // namespace navsplice::textio
