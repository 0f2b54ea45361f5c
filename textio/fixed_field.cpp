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

namespace {

inline std::uint64_t roundScaled(double v, int d) {
  double a = std::fabs(v);
  double scaled = a * kPow10Double[d];
  // scaled < 10^17 here, so the conversion truncates exactly (floor).
  const auto whole = static_cast<std::uint64_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  // scaled is within scaled * 2^-53 of a * 10^d, and cutting a after 18
  // significant digits moves it by less than scaled * 10^-17: away from the
  // half by more than that, the rounding is decided by scaled alone.
  double margin = scaled * 0x1p-51;
  if (std::fabs(fraction - 0.5) > margin) {
    return whole + (fraction > 0.5 ? 1 : 0);
  }
  return roundScaledExact(a, d);
}

}  // namespace

std::uint64_t roundScaledMagnitude(double v, int d) { return roundScaled(v, d); }

namespace {

// Writes the decimal digits of q right-aligned ending at end, at least
// minDigits of them (leading zeros added); returns the first digit.
char* writeDigits(char* end, std::uint64_t q, int minDigits) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = end;
  while (q >= 100) {
    const auto pair = static_cast<std::size_t>(q % 100) * 2;
    q /= 100;
    p -= 2;
    p[0] = kPairs[pair];
    p[1] = kPairs[pair + 1];
  }
  if (q >= 10) {
    const auto pair = static_cast<std::size_t>(q) * 2;
    p -= 2;
    p[0] = kPairs[pair];
    p[1] = kPairs[pair + 1];
  } else {
    *--p = static_cast<char>('0' + q);
  }
  while (end - p < minDigits) *--p = '0';
  return p;
}

// q / 10^d and q % 10^d, with constant divisors for the decimals in use.
template <int D>
void splitAt(std::uint64_t q, std::uint64_t& high, std::uint64_t& low) {
  constexpr std::uint64_t kDivisor = pow10u(D);
  high = q / kDivisor;
  low = q % kDivisor;
}

void splitDecimals(std::uint64_t q, int d, std::uint64_t& high, std::uint64_t& low) {
  switch (d) {
    case 0: high = q; low = 0; return;
    case 1: splitAt<1>(q, high, low); return;
    case 2: splitAt<2>(q, high, low); return;
    case 3: splitAt<3>(q, high, low); return;
    case 4: splitAt<4>(q, high, low); return;
    case 5: splitAt<5>(q, high, low); return;
    case 6: splitAt<6>(q, high, low); return;
    case 7: splitAt<7>(q, high, low); return;
    default: splitAt<8>(q, high, low); return;
  }
}

int countDigits(std::uint64_t n) {
  int digits = 1;
  while (digits < 20 && n >= kPow10.v[digits]) ++digits;
  return digits;
}

}  // namespace

void renderFixed(char* out, double v, int w, int d) {
  if (!std::isfinite(v)) {
    std::memset(out, ' ', static_cast<std::size_t>(w));
    renderNonFinite(out, v, w);
    return;
  }
  const int integerWidth = w - d - 1;  // columns left of the point, sign included
  const double a = std::fabs(v);
  if (integerWidth < 0 || a >= kPow10Double[integerWidth]) {
    fillStars(out, w);  // more integer digits than columns
    return;
  }
  const std::uint64_t q = a == 0.0 ? 0 : roundScaled(a, d);
  const bool negative = v < 0.0 && q != 0;
  std::uint64_t integerPart = 0;
  std::uint64_t fractionPart = 0;
  splitDecimals(q, d, integerPart, fractionPart);

  int integerDigits = countDigits(integerPart);
  int length = (negative ? 1 : 0) + integerDigits + 1 + d;
  if (integerPart == 0 && length == w + 1) {
    integerDigits = 0;  // the lone "0" before the point is dropped when it does not fit
    --length;
  }
  if (length > w) {
    fillStars(out, w);
    return;
  }
  char* p = out + w;
  if (d > 0) p = writeDigits(p, fractionPart, d);
  *--p = '.';
  if (integerDigits > 0) p = writeDigits(p, integerPart, 1);
  if (negative) *--p = '-';
  while (p > out) *--p = ' ';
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
