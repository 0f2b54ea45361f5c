#pragma once
// Random value texts for a Real target, with the decimal number each one
// stands for under the reading rules: leading '+', '-' and '0' skipped (any
// '-' makes it negative), at most 17 significant digits kept without
// rounding, exponents after E/D/Q in either case (zeros allowed between the
// letter and the sign) or after a bare sign that follows the mantissa.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support/exact_decimal.hpp"

namespace navsplice::testsupport {

struct RealTextCase {
  std::string text;
  bool negative = false;
  // The value: significant * 10^exponent10; empty `significant` is zero.
  std::string significant;
  long exponent10 = 0;
};

// The expected double of a case, by the exact model. Out of range when the
// leading digit's decimal exponent alone settles it.
inline NearestDouble expectedConversion(const RealTextCase& c) {
  const long leading = c.exponent10 + static_cast<long>(c.significant.size()) - 1;
  if (leading > 400 || leading < -400) {
    NearestDouble out;
    out.status = NearestDouble::Status::OutOfRange;
    return out;
  }
  return nearestDouble(c.significant, static_cast<int>(c.exponent10));
}

class RealTextSource {
 public:
  explicit RealTextSource(std::uint64_t seed) : random_(seed) {}

  // A random text: up to 25 mantissa digits with the point anywhere, every
  // exponent form, values from below the subnormal range to beyond the
  // largest double.
  RealTextCase next() {
    RealTextCase c;
    std::string prefix;
    if (chance(2)) {
      const int n = 1 + below(3);
      for (int i = 0; i < n; ++i) prefix += "+-0"[below(3)];
    }
    c.negative = prefix.find('-') != std::string::npos;

    // Mantissa: integer digits, optional point, fraction digits; leading
    // zeros now and then to move the first significant digit.
    const int total = below(26);
    const int integerDigits = total == 0 ? 0 : below(total + 1);
    const int fractionDigits = total - integerDigits;
    std::string integerPart = digits(integerDigits);
    std::string fractionPart = digits(fractionDigits);
    const bool point = fractionDigits > 0 || chance(3);
    if (total == 0 && !point && chance(2)) fractionPart.clear();
    std::string mantissa = integerPart + (point ? "." : "") + fractionPart;

    // Where the first significant digit stands.
    const std::string all = integerPart + fractionPart;
    const std::size_t first = all.find_first_not_of('0');
    const bool hasValue = first != std::string::npos;

    // Exponent value aimed at a decimal range of interest.
    long exponent = 0;
    int form = below(4);  // 0: none, 1-2: letter, 3: bare sign
    // A sign after a mantissa with no non-zero digit and no point would be
    // read as one of the leading characters.
    const bool bareAllowed = point || hasValue;
    if (form == 3 && !bareAllowed) form = 1;
    if (form != 0) {
      long target;  // decimal exponent of the leading digit
      switch (below(4)) {
        case 0: target = below(40) - 20; break;
        case 1: target = below(700) - 350; break;
        case 2: target = 300 + below(15); break;    // near the largest double
        default: target = -330 + below(15); break;  // near the smallest subnormals
      }
      const long leadingPosition =
          hasValue ? integerDigits - static_cast<long>(first) - 1 : 0;
      exponent = target - leadingPosition;
      if (chance(20)) {  // far out
        exponent = static_cast<long>(random_() % 100000) * (chance(2) ? 1 : -1);
      }
    }
    std::string exponentText;
    if (form == 1 || form == 2) {
      exponentText += "EeDdQq"[below(6)];
      const int zeros = chance(4) ? below(3) : 0;
      exponentText.append(static_cast<std::size_t>(zeros), '0');
      if (exponent < 0) {
        exponentText += '-';
      } else if (chance(2)) {
        exponentText += '+';
      }
    } else if (form == 3) {
      exponentText += exponent < 0 ? '-' : '+';
    }
    if (form != 0) {
      const long magnitude = exponent < 0 ? -exponent : exponent;
      std::string magnitudeDigits = magnitude == 0 && chance(3) ? "" : std::to_string(magnitude);
      if (!magnitudeDigits.empty() && chance(5)) magnitudeDigits.insert(0, "00");
      exponentText += magnitudeDigits;
    }
    c.text = prefix + mantissa + exponentText;
    if (c.text.empty()) c.text = "0";

    if (hasValue) {
      c.significant = all.substr(first, 17);
      c.exponent10 = integerDigits - static_cast<long>(first) -
                     static_cast<long>(c.significant.size()) + exponent;
    }
    return c;
  }

  // Texts aimed at the middle between two doubles: the exact midpoint cut to
  // 17 to 25 digits, and the same plus one unit in its 17th digit.
  RealTextCase nearHalfway() {
    double a = 0.0;
    do {
      a = std::bit_cast<double>(random_() >> 1);
    } while (!std::isfinite(a) || a < 0x1p-1070);
    const Decimal mid = midpointDecimal(a);
    const std::size_t length = 17 + static_cast<std::size_t>(below(9));
    std::string shown = mid.digits.substr(0, std::min(length, mid.digits.size()));
    if (chance(2)) shown = incrementAt17(shown);
    RealTextCase c;
    c.text = shown.substr(0, 1) + "." + shown.substr(1) + "e" + std::to_string(mid.exponent10);
    c.significant = shown.substr(0, 17);
    c.exponent10 = mid.exponent10 - static_cast<long>(c.significant.size()) + 1;
    return c;
  }

  std::mt19937_64& engine() { return random_; }

 private:
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  bool chance(int oneIn) { return below(oneIn) == 0; }
  std::string digits(int n) {
    std::string s;
    const bool zeros = chance(4);
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (zeros && i < n / 2 ? 0 : below(10)));
    return s;
  }
  // shown plus one unit in its 17th digit (the digits after it dropped).
  static std::string incrementAt17(std::string shown) {
    std::string head = incrementDigits(shown.substr(0, std::min<std::size_t>(17, shown.size())));
    if (head.size() > std::min<std::size_t>(17, shown.size())) return shown;  // carried out: keep
    return head + shown.substr(head.size());
  }

  std::mt19937_64 random_;
};

}  // namespace navsplice::testsupport
