#pragma once
// The Fw.d renderer as an inline function, so that writers whose widths and
// decimals are known at compile time get code specialised for them. Every
// Fw.d field of the program goes through renderFixedInline: renderFixed and
// renderFixedField are the same code.
#include <bit>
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
  // scaled < 10^17 here, so the conversion truncates exactly (floor). Both
  // conversions go through int64_t, the same values as uint64_t's below
  // 2^63, without the test for the upper half that uint64_t's need on x86-64.
  const auto whole = static_cast<std::int64_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  // scaled is within scaled * 2^-53 of a * 10^d, and cutting a after 18
  // significant digits moves it by less than scaled * 10^-17: away from the
  // half by more than that, the rounding is decided by scaled alone.
  double margin = scaled * 0x1p-51;
  if (std::fabs(fraction - 0.5) > margin) [[likely]] {
    return static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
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

// The tables of the two-word fields, in one object so that one base
// address serves them all:
//  - fourDigits[x]: the four decimal digits of x < 10^4 as ASCII, the first
//    in the lowest byte (on a little-endian machine: the text of x with
//    leading zeros). 40 KB, the price of writing digits four at a time with
//    one load;
//  - adjust[negative][blanks]: added to eight ASCII digits, turns the "0"s
//    of the first `blanks` bytes into blanks and, when negative, the last of
//    them into '-' ('0' - 16 = ' ', ' ' + 13 = '-'). No byte leaves
//    0x20..0x39 on the way, so adding one constant (modulo 2^64) is the same
//    as adjusting each byte;
//  - limit[w][negative]: 10^(w-1), and 10^(w-2) with the sign: the least
//    rounded magnitude whose text no longer fits w columns.
struct TwoWordTables {
  std::uint32_t fourDigits[10000];
  std::uint64_t adjust[2][8];
  std::uint64_t limit[kMaxFixedWidth + 1][2];
  constexpr TwoWordTables() : fourDigits(), adjust(), limit() {
    for (std::uint32_t x = 0; x < 10000; ++x) {
      fourDigits[x] = ('0' + x / 1000) | (('0' + x / 100 % 10) << 8) |
                      (('0' + x / 10 % 10) << 16) | (('0' + x % 10) << 24);
    }
    for (int negative = 0; negative < 2; ++negative) {
      for (int blanks = 0; blanks < 8; ++blanks) {
        std::uint64_t a = 0;
        for (int i = 0; i < blanks; ++i) a -= std::uint64_t{'0' - ' '} << (8 * i);
        if (negative == 1 && blanks > 0) a += std::uint64_t{'-' - ' '} << (8 * (blanks - 1));
        adjust[negative][blanks] = a;
      }
    }
    for (int w = 2; w <= kMaxFixedWidth; ++w) {
      limit[w][0] = kPowersOfTen[w - 1];
      limit[w][1] = kPowersOfTen[w - 2];
    }
  }
};
inline constexpr TwoWordTables kTwoWordTables;

// The eight digits of x < 10^8 as ASCII, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t eightDigitText(std::uint64_t x) {
  const std::uint64_t upper = x / 10000;
  return kTwoWordTables.fourDigits[upper] |
         (std::uint64_t{kTwoWordTables.fourDigits[x - upper * 10000]} << 32);
}

// The fields written as two 8-byte words: 8 <= w, 1 <= d <= 7 and between
// 1 and 8 columns before the point, on a little-endian machine. Every field
// of the data rows is one of them.
constexpr bool fieldFitsTwoWords(int w, int d) {
  return std::endian::native == std::endian::little && w >= 8 && d >= 1 && d <= 7 &&
         w - d - 1 >= 1 && w - d - 1 <= 8;
}

// Writes the Fw.d text of the rounded magnitude q, with its sign when
// negative is 1 (0 otherwise), into out[0..w), for fieldFitsTwoWords(w, d).
// The caller has checked that the text fits: q < 10^(w-1), and
// q < 10^(w-2) when negative.
// Two stores, no fill: first the word of the columns [0, 8), right for the
// integer columns [0, w-d-1) only, then the word of the columns [w-8, w),
// right in every column; d <= 7 makes the two cover the field.
[[gnu::always_inline]] inline void writeFieldWords(char* out, std::uint64_t q,
                                                   std::uint64_t negative, int w, int d) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const int digitColumns = w - 1;               // every column but the point's: 8..15
  const int integerColumns = digitColumns - d;  // 1..8
  // lowText: the last eight of the digitColumns digits of q (leading zeros
  // included), the decimals in bytes [8-d, 8).
  // integerText: the integer columns' digits in bytes [0, integerColumns);
  // the bytes above hold other digits or zero bytes.
  std::uint64_t lowText = 0;
  std::uint64_t integerText = 0;
  if (digitColumns <= 8) {
    lowText = eightDigitText(q);
    integerText = lowText >> (8 * (8 - digitColumns));
  } else {
    // q < 10^15: the low eight digits from q / 10^4, which does not wait for
    // q / 10^8, and the highDigits = digitColumns - 8 digits above them.
    const std::uint64_t high = q / 100000000;
    const std::uint64_t upper = q / 10000;
    lowText = kTwoWordTables.fourDigits[upper - high * 10000] |
              (std::uint64_t{kTwoWordTables.fourDigits[q - upper * 10000]} << 32);
    const int highDigits = digitColumns - 8;
    std::uint64_t highText = 0;  // in bytes [0, highDigits)
    if (highDigits == 1) {
      highText = '0' + high;
    } else if (highDigits <= 4) {
      highText = kTwoWordTables.fourDigits[high] >> (8 * (4 - highDigits));
    } else {
      highText = eightDigitText(high) >> (8 * (8 - highDigits));
    }
    integerText = highText | (lowText << (8 * highDigits));
  }
  // Leading zeros of the integer columns turn blank, all but the units
  // column's "0" -- which gives way to the sign when it is the only column.
  // The sign takes the last blank column; the caller's check leaves one
  // blank whenever the value is negative.
  std::uint64_t blanks = 0;
  if (integerColumns == 1) {
    blanks = negative;  // negative here means q < 10^d: the digit is 0
  } else {
    // The "0"s become zero bytes; a one in byte integerColumns - 1 (the
    // units column) stops the count there.
    const std::uint64_t digitValues =
        (integerText ^ (kOnes * '0')) | (std::uint64_t{1} << (8 * (integerColumns - 1)));
    blanks = static_cast<unsigned>(std::countr_zero(digitValues)) / 8;
  }
  integerText += kTwoWordTables.adjust[negative][blanks];

  // The last eight columns: integer columns [w-8, w-d-1) (none when d = 7),
  // the point in byte 7-d, the decimals.
  const int pointByte = 7 - d;
  const std::uint64_t decimalBytes = ~std::uint64_t{0} << (8 * (pointByte + 1));
  std::uint64_t lastText = (lowText & decimalBytes) | (std::uint64_t{'.'} << (8 * pointByte));
  if (pointByte > 0) {  // then w - 8 < integerColumns <= 8
    lastText |= (integerText >> (8 * (w - 8))) & ((std::uint64_t{1} << (8 * pointByte)) - 1);
  }
  std::memcpy(out, &integerText, 8);
  std::memcpy(out + w - 8, &lastText, 8);
}

// The fields of fieldFitsTwoWords, without a branch on the data in the
// common case (finite, fits, not close to a half).
[[gnu::always_inline]] inline void renderFixedTwoWords(char* out, double v, int w, int d) {
  const double a = std::fabs(v);
  // False for NaN and the infinities too.
  if (!(a < kExactDoublePowersOfTen[w - d - 1])) [[unlikely]] {
    if (std::isfinite(v)) {
      fillStars(out, w);  // more integer digits than columns
    } else {
      renderNonFinite(out, v, w);
    }
    return;
  }
  // a * 10^d < 10^15, within roundScaled's bounds. Zero needs no shortcut:
  // its fraction 0 lies 0.5 from the half, beyond the margin 0, and the
  // fast path gives 0 (so do the subnormals, their margins being tiny).
  const std::uint64_t q = roundScaled(a, d);
  // The digits, the sign and the point fill the w columns exactly when
  // q < 10^(w-1), or 10^(w-2) with the sign (q = 0 is below either).
  const std::uint64_t signBit = std::bit_cast<std::uint64_t>(v) >> 63;
  if (q >= kTwoWordTables.limit[w][signBit]) [[unlikely]] {
    fillStars(out, w);
    return;
  }
  // (0 - q) >> 63 is q != 0 (q < 2^63), without a flag to materialise.
  writeFieldWords(out, q, signBit & ((0 - q) >> 63), w, d);
}

[[gnu::always_inline]] inline void renderFixedInline(char* out, double v, int w, int d) {
  if (fieldFitsTwoWords(w, d)) {
    renderFixedTwoWords(out, v, w, d);
    return;
  }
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

// renderInteger for a field whose width is fixed at compile time: the same
// bytes, a single digit 0..9 (the flags of the data rows) written directly.
template <int W>
inline void renderIntegerField(char* out, std::int32_t n) {
  static_assert(1 <= W && W <= 11);
  if (static_cast<std::uint32_t>(n) < 10) [[likely]] {
    std::memset(out, ' ', W - 1);
    out[W - 1] = static_cast<char>('0' + n);
    return;
  }
  renderInteger(out, n, W);
}

}  // namespace navsplice::textio
