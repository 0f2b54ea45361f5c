#include "textio/fixed_field.hpp"

#include <cmath>
#include <cstring>

namespace navsplice::textio {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t pow10u(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}
constexpr std::uint64_t pow5u(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 5;
  return p;
}

struct Pow10Table {
  std::uint64_t v[20];
  constexpr Pow10Table() : v() {
    for (int i = 0; i < 20; ++i) v[i] = pow10u(i);
  }
};
constexpr Pow10Table kPow10;

// floor(a * 10^s) for a = m * 2^e2, computed exactly. The caller guarantees
// 0 <= s <= 27 (so 5^s fits 64 bits) and that the result is below 2^64.
std::uint64_t scaledFloor(std::uint64_t m, int e2, int s) {
  Uint128 n = static_cast<Uint128>(m) * pow5u(s);
  int shift = e2 + s;
  if (shift >= 0) return static_cast<std::uint64_t>(n << shift);
  if (shift <= -128) return 0;
  return static_cast<std::uint64_t>(n >> -shift);
}

// The exact path: take the first 18 significant digits M of a (truncated),
// then round them to d decimals with halves to even.
std::uint64_t roundScaledExact(double a, int d) {
  int binaryExponent = 0;
  double fraction = std::frexp(a, &binaryExponent);  // a = fraction * 2^binaryExponent
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int e2 = binaryExponent - 53;
  // Decimal exponent of the leading digit: estimate, then correct exactly.
  int leading = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398119521));
  std::uint64_t digits18 = 0;
  for (;;) {
    digits18 = scaledFloor(m, e2, 17 - leading);
    if (digits18 >= kPow10.v[18]) {
      ++leading;
    } else if (digits18 < kPow10.v[17]) {
      --leading;
    } else {
      break;
    }
  }
  int kept = leading + d + 1;  // significant digits down to the 10^-d place
  if (kept < 0) return 0;
  std::uint64_t divisor = kPow10.v[18 - kept];
  std::uint64_t q = digits18 / divisor;
  std::uint64_t rest = digits18 % divisor;
  std::uint64_t half = divisor / 2;
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

void fillStars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

void renderNonFinite(char* out, double v, int w) {
  char text[4];
  int len = 0;
  if (std::signbit(v)) text[len++] = '-';
  std::memcpy(text + len, std::isnan(v) ? "NaN" : "Inf", 3);
  len += 3;
  if (len > w) {
    fillStars(out, w);
    return;
  }
  std::memcpy(out, text, static_cast<std::size_t>(len));
}

}  // namespace

std::uint64_t roundScaledMagnitude(double v, int d) {
  double a = std::fabs(v);
  double scaled = a * kPow10Double[d];
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  // scaled is within scaled * 2^-53 of a * 10^d, and cutting a after 18
  // significant digits moves it by less than scaled * 10^-17: away from the
  // half by more than that, the rounding is decided by scaled alone.
  double margin = scaled * 0x1p-51;
  if (std::fabs(fraction - 0.5) > margin) {
    return static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  }
  return roundScaledExact(a, d);
}

void renderFixed(char* out, double v, int w, int d) {
  std::memset(out, ' ', static_cast<std::size_t>(w));
  if (!std::isfinite(v)) {
    renderNonFinite(out, v, w);
    return;
  }
  const int integerWidth = w - d - 1;  // columns left of the point, sign included
  if (integerWidth < 0) {
    fillStars(out, w);
    return;
  }
  double a = std::fabs(v);
  if (a >= kPow10Double[integerWidth]) {  // needs more integer digits than columns
    fillStars(out, w);
    return;
  }
  std::uint64_t q = a == 0.0 ? 0 : roundScaledMagnitude(a, d);
  std::uint64_t integerPart = q / kPow10.v[d];
  std::uint64_t fractionPart = q % kPow10.v[d];
  const bool negative = v < 0.0 && q != 0;

  char* p = out + w;
  for (int i = 0; i < d; ++i) {
    *--p = static_cast<char>('0' + fractionPart % 10);
    fractionPart /= 10;
  }
  *--p = '.';
  int room = integerWidth;
  if (integerPart == 0) {
    // The leading "0" is dropped only when it would not fit.
    if (room - (negative ? 1 : 0) >= 1) {
      *--p = '0';
      --room;
    }
  } else {
    while (integerPart != 0) {
      if (room == 0) {
        fillStars(out, w);
        return;
      }
      *--p = static_cast<char>('0' + integerPart % 10);
      integerPart /= 10;
      --room;
    }
  }
  if (negative) {
    if (room == 0) {
      fillStars(out, w);
      return;
    }
    *--p = '-';
  }
}

void renderInteger(char* out, std::int32_t n, int w) {
  char text[12];
  char* end = text + sizeof text;
  char* p = end;
  // Widen first so that the most negative value keeps its digits.
  std::int64_t wide = n;
  std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  auto len = static_cast<int>(end - p);
  if (len > w) {
    fillStars(out, w);
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), p, static_cast<std::size_t>(len));
}

}  // namespace navsplice::textio
