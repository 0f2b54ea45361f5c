#pragma once
// A slow, exact reference for the program's number texts, written
// independently of the code under test:
//  - the exact decimal expansion of a double, from its IEEE fields;
//  - the text of an Fw.d field (18-digit cut, halves to even, layout);
//  - the list text of a double rounded to 16 significant digits;
//  - the double nearest to a decimal digit string.
// Everything is done on decimal digit strings and on a small base-10^9
// natural number type; no floating-point formatting or parsing is used.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace navsplice::testsupport {

// ---------------------------------------------------------------------------
// IEEE fields

struct DoubleParts {
  bool negative = false;
  std::uint64_t mantissa = 0;  // integer significand, hidden bit included
  int exponent = 0;            // |v| = mantissa * 2^exponent (finite v)
  bool finite = true;
};

inline DoubleParts decompose(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  DoubleParts p;
  p.negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) {
    p.finite = false;
    return p;
  }
  if (biased == 0) {
    p.mantissa = fraction;
    p.exponent = -1074;
  } else {
    p.mantissa = fraction | (std::uint64_t{1} << 52);
    p.exponent = biased - 1075;
  }
  return p;
}

// The double with the given sign bit, biased exponent (0..2047) and 52-bit
// fraction field.
inline double fromFields(bool negative, std::uint64_t biasedExponent, std::uint64_t fraction) {
  const std::uint64_t bits = (negative ? std::uint64_t{1} << 63 : 0) | (biasedExponent << 52) |
                             (fraction & ((std::uint64_t{1} << 52) - 1));
  return std::bit_cast<double>(bits);
}

// ---------------------------------------------------------------------------
// Natural numbers in base 10^9, least significant limb first.

class BigNat {
 public:
  static constexpr std::uint32_t kBase = 1000000000u;

  BigNat() = default;
  explicit BigNat(std::uint64_t v) {
    while (v != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    }
  }
  // From a string of decimal digits (leading zeros allowed).
  static BigNat fromDigits(std::string_view digits) {
    BigNat n;
    std::size_t end = digits.size();
    while (end > 0) {
      const std::size_t begin = end >= 9 ? end - 9 : 0;
      std::uint32_t limb = 0;
      for (std::size_t i = begin; i < end; ++i) {
        limb = limb * 10 + static_cast<std::uint32_t>(digits[i] - '0');
      }
      n.limbs_.push_back(limb);
      end = begin;
    }
    n.trim();
    return n;
  }

  bool isZero() const { return limbs_.empty(); }

  void multiplySmall(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = static_cast<std::uint64_t>(limb) * f + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
    trim();
  }
  void addSmall(std::uint32_t a) {
    std::uint64_t carry = a;
    for (auto& limb : limbs_) {
      if (carry == 0) break;
      const std::uint64_t sum = limb + carry;
      limb = static_cast<std::uint32_t>(sum % kBase);
      carry = sum / kBase;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void multiplyPow2(int k) {
    for (; k >= 29; k -= 29) multiplySmall(1u << 29);
    if (k > 0) multiplySmall(1u << k);
  }
  void multiplyPow5(int k) {
    for (; k >= 13; k -= 13) multiplySmall(1220703125u);  // 5^13
    std::uint32_t f = 1;
    for (int i = 0; i < k; ++i) f *= 5;
    if (f != 1) multiplySmall(f);
  }
  void multiplyPow10(int k) {
    if (isZero()) return;
    const int whole = k / 9;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(whole), 0u);
    std::uint32_t f = 1;
    for (int i = 0; i < k % 9; ++i) f *= 10;
    if (f != 1) multiplySmall(f);
  }

  std::string toDigits() const {
    if (limbs_.empty()) return "0";
    std::string s(limbs_.size() * 9, '0');
    std::size_t end = s.size();
    for (std::uint32_t limb : limbs_) {
      for (std::size_t k = 0; k < 9; ++k) {
        s[--end] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
    }
    return s.substr(s.find_first_not_of('0'));
  }

  friend BigNat add(const BigNat& a, const BigNat& b) {
    BigNat sum;
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry != 0; ++i) {
      std::uint32_t s = carry;
      if (i < a.limbs_.size()) s += a.limbs_[i];
      if (i < b.limbs_.size()) s += b.limbs_[i];
      carry = s >= kBase ? 1 : 0;
      sum.limbs_.push_back(s - carry * kBase);
    }
    sum.trim();
    return sum;
  }

  friend int compare(const BigNat& a, const BigNat& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// ---------------------------------------------------------------------------
// Exact decimal expansion

// A positive decimal number digits[0].digits[1]digits[2]... * 10^exponent10,
// digits without leading or trailing zeros. Zero is the empty string.
struct Decimal {
  std::string digits;
  int exponent10 = 0;
};

// The exact decimal of m * 2^e.
inline Decimal exactDecimalOf(std::uint64_t m, int e) {
  Decimal d;
  if (m == 0) return d;
  BigNat n(m);
  int pointShift = 0;  // value = n * 10^pointShift
  if (e >= 0) {
    n.multiplyPow2(e);
  } else {
    n.multiplyPow5(-e);  // m / 2^k = m * 5^k / 10^k
    pointShift = e;
  }
  std::string s = n.toDigits();
  d.exponent10 = static_cast<int>(s.size()) - 1 + pointShift;
  while (!s.empty() && s.back() == '0') s.pop_back();
  d.digits = std::move(s);
  return d;
}

inline Decimal exactDecimal(double v) {
  const DoubleParts p = decompose(v);
  assert(p.finite);
  return exactDecimalOf(p.mantissa, p.exponent);
}

// The exact decimal of the midpoint between a positive finite double and
// the next one up (2^1024 above the largest double).
inline Decimal midpointDecimal(double a) {
  const DoubleParts pa = decompose(a);
  const double b = std::nextafter(a, std::numeric_limits<double>::infinity());
  DoubleParts pb;
  if (std::isinf(b)) {
    pb.mantissa = std::uint64_t{1} << 52;
    pb.exponent = 1024 - 52;
  } else {
    pb = decompose(b);
  }
  const int e = std::min(pa.exponent, pb.exponent);
  const std::uint64_t sum = (pa.mantissa << (pa.exponent - e)) + (pb.mantissa << (pb.exponent - e));
  return exactDecimalOf(sum, e - 1);
}

// The digit string s plus one in its last place (s may become one longer).
inline std::string incrementDigits(std::string s) {
  std::size_t i = s.size();
  while (i > 0) {
    --i;
    if (s[i] == '9') {
      s[i] = '0';
    } else {
      ++s[i];
      return s;
    }
  }
  return "1" + s;
}

inline bool anyNonZero(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c != '0'; });
}

inline std::string stripLeadingZeros(std::string s) {
  const std::size_t first = s.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return s.substr(first);
}

// |v| rounded to d decimals by the fixed-field rule, as the decimal digits of
// the integer |v| * 10^d (no leading zeros; "0" for zero): the exact
// expansion is cut after its 18th significant digit and the cut string is
// rounded to d decimals, halves to the even digit.
// How the rounding to d decimals was decided.
enum class HalfKind {
  NotHalf,     // the dropped digits are not an exact half
  ExactHalf,   // the double itself lies exactly halfway
  HalfByCut,   // only the 18-digit cut makes it an exact half
};

inline std::string fixedRoundedDigits(double v, int d, HalfKind* kind = nullptr) {
  if (kind != nullptr) *kind = HalfKind::NotHalf;
  Decimal x = exactDecimal(std::fabs(v));
  if (x.digits.empty()) return "0";
  const std::string cut = x.digits.substr(0, std::min<std::size_t>(x.digits.size(), 18));
  // Digits of `cut` at or above the 10^-d place.
  const int kept = x.exponent10 + 1 + d;
  if (kept < 0) return "0";
  std::string keptDigits;
  std::string dropped;
  if (static_cast<std::size_t>(kept) >= cut.size()) {
    keptDigits = cut + std::string(static_cast<std::size_t>(kept) - cut.size(), '0');
  } else {
    keptDigits = cut.substr(0, static_cast<std::size_t>(kept));
    dropped = cut.substr(static_cast<std::size_t>(kept));
  }
  if (keptDigits.empty()) keptDigits.push_back('0');
  if (!dropped.empty()) {
    const char first = dropped[0];
    const bool restNonZero = anyNonZero(std::string_view(dropped).substr(1));
    const bool lastOdd = ((keptDigits.back() - '0') % 2) != 0;
    if (kind != nullptr && first == '5' && !restNonZero) {
      *kind = x.digits.size() > cut.size() ? HalfKind::HalfByCut : HalfKind::ExactHalf;
    }
    if (first > '5' || (first == '5' && (restNonZero || lastOdd))) {
      keptDigits = incrementDigits(keptDigits);
    }
  }
  return stripLeadingZeros(keptDigits);
}

inline std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

inline std::string rightJustified(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// The w characters of an Fw.d field holding v (fields showing at most 16
// significant digits).
inline std::string fixedFieldText(double v, int w, int d, HalfKind* kind = nullptr) {
  if (kind != nullptr) *kind = HalfKind::NotHalf;
  const DoubleParts p = decompose(v);
  if (!p.finite) {
    std::string text = p.negative ? "-" : "";
    text += std::isnan(v) ? "NaN" : "Inf";
    if (static_cast<int>(text.size()) > w) return stars(w);
    return text + std::string(static_cast<std::size_t>(w) - text.size(), ' ');
  }
  const double a = std::fabs(v);
  // Shortcuts far from any rounding boundary (they only save time): a value
  // below a tenth of a unit of the last decimal rounds to zero, and one of
  // 19 or more integer digits cannot fit a field of at most 18 columns.
  if (a >= 1e18 && w <= 18) return stars(w);
  std::string rounded = (p.mantissa == 0 || a < std::pow(10.0, -(d + 2))) ? "0"
                                                                           : fixedRoundedDigits(v, d, kind);
  const bool negative = p.negative && rounded != "0";
  if (rounded.size() < static_cast<std::size_t>(d) + 1) {
    rounded.insert(0, static_cast<std::size_t>(d) + 1 - rounded.size(), '0');
  }
  std::string integerPart = rounded.substr(0, rounded.size() - static_cast<std::size_t>(d));
  const std::string fraction = rounded.substr(rounded.size() - static_cast<std::size_t>(d));
  const int signWidth = negative ? 1 : 0;
  if (integerPart == "0" && w < d + 2 + signWidth) integerPart.clear();  // no room for the "0"
  std::string text = (negative ? "-" : "") + integerPart + "." + fraction;
  return rightJustified(text, w);
}

// The Iw field of n.
inline std::string integerFieldText(std::int32_t n, int w) {
  std::int64_t wide = n;
  const bool negative = wide < 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -wide : wide);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return rightJustified((negative ? "-" : "") + digits, w);
}

// ---------------------------------------------------------------------------
// List text of a double

// The list texts a finite, non-zero-or-zero double may have: one text, or two
// when the value lies exactly halfway between two 16-digit candidates.
inline std::vector<std::string> listTextCandidates(double x) {
  const DoubleParts p = decompose(x);
  if (!p.finite) return {std::string(p.negative ? "-" : "") + (std::isnan(x) ? "NaN" : "Inf")};
  const double a = std::fabs(x);
  const Decimal e = exactDecimal(a);
  struct Rounded {
    std::string digits;  // exactly 16 digits
    int exponent10;
  };
  std::vector<Rounded> candidates;
  if (e.digits.empty()) {
    candidates.push_back({std::string(16, '0'), 0});
  } else {
    std::string head = e.digits.substr(0, std::min<std::size_t>(e.digits.size(), 16));
    head.append(16 - head.size(), '0');
    const std::string tail = e.digits.size() > 16 ? e.digits.substr(16) : "";
    auto up = [&](const std::string& h) {
      std::string r = incrementDigits(h);
      if (r.size() > 16) return Rounded{r.substr(0, 16), e.exponent10 + 1};
      return Rounded{r, e.exponent10};
    };
    if (tail.empty() || tail[0] < '5') {
      candidates.push_back({head, e.exponent10});
    } else if (tail[0] > '5' || anyNonZero(std::string_view(tail).substr(1))) {
      candidates.push_back(up(head));
    } else {  // exact tie: either neighbour
      candidates.push_back({head, e.exponent10});
      candidates.push_back(up(head));
    }
  }
  const bool fixed = a >= 0.1 && a < 1e16;
  std::vector<std::string> texts;
  for (const Rounded& r : candidates) {
    std::string text = (x < 0.0) ? "-" : "";
    if (fixed) {
      assert(r.exponent10 >= -1 && r.exponent10 <= 15);  // no double rounds up to 10^16 here
      if (r.exponent10 < 0) {
        text += "0." + r.digits;
      } else {
        const auto integerDigits = static_cast<std::size_t>(r.exponent10 + 1);
        text += r.digits.substr(0, integerDigits) + "." + r.digits.substr(integerDigits);
      }
    } else {
      text += r.digits.substr(0, 1) + "." + r.digits.substr(1) + "E";
      text += r.exponent10 < 0 ? "-" : "+";
      std::string exponentDigits = std::to_string(std::abs(r.exponent10));
      if (exponentDigits.size() < 2) exponentDigits = std::string(1, '0') + exponentDigits;
      text += exponentDigits;
    }
    texts.push_back(text);
  }
  return texts;
}

// ---------------------------------------------------------------------------
// Nearest double of a decimal number

// Sign of digits * 10^exponent10 - m * 2^e.
inline int compareDecimalDyadic(const BigNat& digits, int exponent10, const BigNat& m, int e) {
  BigNat left = digits;
  BigNat right = m;
  if (exponent10 >= 0) {
    left.multiplyPow10(exponent10);
  } else {
    right.multiplyPow10(-exponent10);
  }
  if (e >= 0) {
    right.multiplyPow2(e);
  } else {
    left.multiplyPow2(-e);
  }
  return compare(left, right);
}

// The parts of a positive finite double, or of 2^1024 for infinity.
inline DoubleParts partsOrOverflowLimit(double a) {
  if (std::isinf(a)) {
    DoubleParts p;
    p.mantissa = std::uint64_t{1} << 52;
    p.exponent = 1024 - 52;
    return p;
  }
  return decompose(a);
}

// Where a decimal lies against the midpoint of two neighbouring doubles
// a < b (b may be infinity, standing for 2^1024).
struct HalfwayTest {
  int side;   // sign of value - (a + b) / 2
  bool near;  // |value - (a + b) / 2| <= (b - a) * 2^-toleranceBits
};

inline HalfwayTest halfwayTest(const BigNat& digits, int exponent10, double a, double b,
                               int toleranceBits) {
  const DoubleParts pa = partsOrOverflowLimit(a);
  const DoubleParts pb = partsOrOverflowLimit(b);
  // Both on the smaller exponent; neighbours differ by at most one step.
  const int e = std::min(pa.exponent, pb.exponent);
  const std::uint64_t ma = pa.mantissa << (pa.exponent - e);
  const std::uint64_t mb = pb.mantissa << (pb.exponent - e);
  const std::uint64_t gap = mb - ma;
  // Scale everything by 2^(toleranceBits + 1 - e):
  //   mid    -> (ma + mb) * 2^toleranceBits
  //   margin -> gap * 2
  //   value  -> digits * 10^exponent10 * 2^(toleranceBits + 1 - e)
  BigNat center(ma + mb);
  center.multiplyPow2(toleranceBits);
  BigNat margin(gap * 2);
  BigNat value = digits;
  if (exponent10 >= 0) {
    value.multiplyPow10(exponent10);
  } else {
    center.multiplyPow10(-exponent10);
    margin.multiplyPow10(-exponent10);
  }
  const int twos = toleranceBits + 1 - e;
  if (twos >= 0) {
    value.multiplyPow2(twos);
  } else {
    center.multiplyPow2(-twos);
    margin.multiplyPow2(-twos);
  }
  HalfwayTest t;
  t.side = compare(value, center);
  t.near = compare(value, add(center, margin)) <= 0 && compare(add(value, margin), center) >= 0;
  return t;
}

struct NearestDouble {
  enum class Status { Ok, OutOfRange };
  Status status = Status::Ok;
  double value = 0.0;  // Ok: the nearest double, exact ties to the even mantissa
  // The value lies (almost) halfway between `value` and `alternative`; either
  // is an acceptable conversion.
  bool eitherNeighbour = false;
  double alternative = 0.0;
  // The value lies (almost) halfway between the largest double and 2^1024:
  // both the largest double and OutOfRange are acceptable.
  bool eitherStatus = false;
};

// Fraction of a gap, as a power of two, within which a value counts as
// almost exactly halfway between two doubles.
inline constexpr int kHalfwayToleranceBits = 24;

// The double nearest to the positive number digits * 10^exponent10 (digits:
// a string of decimal digits, not all zero), with the range rule of the
// reader: a value that rounds to 2^1024 or beyond, or lies below 2^-1073, is
// out of range.
inline NearestDouble nearestDouble(std::string_view digitText, int exponent10) {
  const BigNat digits = BigNat::fromDigits(digitText);
  assert(!digits.isZero());
  NearestDouble result;
  if (compareDecimalDyadic(digits, exponent10, BigNat(1), -1073) < 0) {
    result.status = NearestDouble::Status::OutOfRange;
    return result;
  }
  // A first guess from the leading digits; the exact comparisons below move
  // it to the right double whatever its error.
  const std::string_view significant = digitText.substr(digitText.find_first_not_of('0'));
  const std::size_t lead = std::min<std::size_t>(significant.size(), 18);
  long double guess = 0.0L;
  for (std::size_t i = 0; i < lead; ++i) guess = guess * 10.0L + (significant[i] - '0');
  const long scale = exponent10 + static_cast<long>(significant.size() - lead);
  guess *= std::pow(10.0L, static_cast<long double>(scale));
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double c = static_cast<double>(guess);
  if (!(c <= kMax)) c = kMax;
  if (c < std::numeric_limits<double>::denorm_min()) c = std::numeric_limits<double>::denorm_min();

  for (;;) {
    const double below = std::nextafter(c, 0.0);
    const double above = std::nextafter(c, kInf);  // infinity above the largest double
    const HalfwayTest low = below > 0.0 ? halfwayTest(digits, exponent10, below, c,
                                                      kHalfwayToleranceBits)
                                        : HalfwayTest{1, false};
    if (low.side < 0) {
      c = below;
      continue;
    }
    const HalfwayTest high = halfwayTest(digits, exponent10, c, above, kHalfwayToleranceBits);
    if (high.side > 0 && !std::isinf(above)) {
      c = above;
      continue;
    }
    const bool odd = (decompose(c).mantissa & 1) != 0;
    if (std::isinf(above) && (high.side > 0 || (high.side == 0 && odd))) {
      // Rounds to 2^1024 (an exact tie goes there too: the largest double is odd).
      result.status = NearestDouble::Status::OutOfRange;
      result.value = c;
      result.eitherStatus = high.near;
      return result;
    }
    result.value = c;
    if (low.near) {
      result.eitherNeighbour = true;
      result.alternative = below;
      if (low.side == 0 && odd) std::swap(result.value, result.alternative);
    } else if (high.near) {
      if (std::isinf(above)) {
        result.eitherStatus = true;
      } else {
        result.eitherNeighbour = true;
        result.alternative = above;
        if (high.side == 0 && odd) std::swap(result.value, result.alternative);
      }
    }
    return result;
  }
}

}  // namespace navsplice::testsupport
