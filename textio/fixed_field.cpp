#include "textio/fixed_field.hpp"

#include <cmath>
#include <cstring>

#include "textio/fixed_field_inline.hpp"
#include "textio/powers_of_ten.hpp"

namespace navsplice::textio {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t pow5u(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 5;
  return p;
}

// floor(a * 10^s) for a = m * 2^e2, computed exactly. The caller guarantees
// 0 <= s <= 27 (so 5^s fits 64 bits) and that the result is below 2^64.
std::uint64_t scaledFloor(std::uint64_t m, int e2, int s) {
  Uint128 n = static_cast<Uint128>(m) * pow5u(s);
  int shift = e2 + s;
  if (shift >= 0) return static_cast<std::uint64_t>(n << shift);
  if (shift <= -128) return 0;
  return static_cast<std::uint64_t>(n >> -shift);
}

}  // namespace

namespace detail {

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
    if (digits18 >= kPowersOfTen[18]) {
      ++leading;
    } else if (digits18 < kPowersOfTen[17]) {
      --leading;
    } else {
      break;
    }
  }
  int kept = leading + d + 1;  // significant digits down to the 10^-d place
  if (kept < 0) return 0;
  std::uint64_t divisor = kPowersOfTen[18 - kept];
  std::uint64_t q = digits18 / divisor;
  std::uint64_t rest = digits18 % divisor;
  std::uint64_t half = divisor / 2;
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

void fillStars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

void renderNonFinite(char* out, double v, int w) {
  std::memset(out, ' ', static_cast<std::size_t>(w));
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

}  // namespace detail

std::uint64_t roundScaledMagnitude(double v, int d) { return detail::roundScaled(std::fabs(v), d); }

void renderFixed(char* out, double v, int w, int d) { detail::renderFixedInline(out, v, w, d); }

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
    detail::fillStars(out, w);
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), p, static_cast<std::size_t>(len));
}

}  // namespace navsplice::textio
