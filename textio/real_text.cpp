#include "textio/real_text.hpp"

#include "textio/decimal_scan.hpp"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace navsplice::textio {
namespace {

bool isDigit(char c) { return isDecimalDigit(c); }
bool isExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Little-endian base-2^32 integer, just enough to compare m * 2^k with 5^j.
class SmallBigInt {
 public:
  explicit SmallBigInt(std::uint64_t v) {
    limbs_.push_back(static_cast<std::uint32_t>(v));
    limbs_.push_back(static_cast<std::uint32_t>(v >> 32));
    trim();
  }
  void multiplySmall(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      std::uint64_t product = static_cast<std::uint64_t>(limb) * f + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void shiftLeft(int bits) {
    for (int i = 0; i < bits; ++i) multiplySmall(2);
  }
  // -1, 0 or 1 as *this is below, equal to or above other.
  int compare(const SmallBigInt& other) const {
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// True when m * 10^exponent10 lies below 2^-1073 (exponent10 < 0, m > 0):
// m * 2^(1073 + e) < 5^-e, with e = exponent10.
bool belowSmallestAccepted(std::uint64_t m, std::int64_t exponent10) {
  std::int64_t twos = 1073 + exponent10;
  if (twos < 0) return true;
  SmallBigInt left(m);
  left.shiftLeft(static_cast<int>(twos));
  SmallBigInt right(1);
  for (std::int64_t i = 0; i < -exponent10; ++i) right.multiplySmall(5);
  return left.compare(right) < 0;
}

}  // namespace

Conversion::Status nearestDouble(std::uint64_t m, std::int64_t exponent10, double& value) {
  if (exponent10 > 400) return Conversion::Status::OutOfRange;
  if (exponent10 < -400) return Conversion::Status::OutOfRange;
  if (nearestDoubleFast(m, exponent10, value)) return Conversion::Status::Ok;
  char text[48];
  char* end = std::to_chars(text, text + 24, m).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent10).ptr;
  double result = 0.0;
  auto parsed = std::from_chars(text, end, result);
  if (parsed.ec != std::errc()) return Conversion::Status::OutOfRange;
  constexpr double kSmallestAccepted = 0x1p-1073;
  if (result < kSmallestAccepted) return Conversion::Status::OutOfRange;
  if (result == kSmallestAccepted && belowSmallestAccepted(m, exponent10)) {
    return Conversion::Status::OutOfRange;
  }
  value = result;
  return Conversion::Status::Ok;
}

namespace {

Conversion invalidAt(std::size_t index) {
  return {Conversion::Status::InvalidCharacter, index};
}

// Matches one of the words INF or NAN at text[i..]; on a mismatch reports
// the first letter, on trailing characters the first of them.
Conversion convertWord(std::string_view text, std::size_t i, bool negative, double& value) {
  const char* word = lower(text[i]) == 'i' ? "inf" : "nan";
  for (std::size_t k = 0; k < 3; ++k) {
    if (i + k >= text.size() || lower(text[i + k]) != word[k]) return invalidAt(i);
  }
  if (i + 3 != text.size()) return invalidAt(i + 3);
  if (word[0] == 'i') {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
  } else {
    value = std::numeric_limits<double>::quiet_NaN();
  }
  return {};
}

}  // namespace

Conversion convertReal(std::string_view text, double& value) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  while (i < n && (text[i] == '+' || text[i] == '-' || text[i] == '0')) {
    if (text[i] == '-') negative = true;
    ++i;
  }
  if (i < n && (lower(text[i]) == 'i' || lower(text[i]) == 'n')) {
    return convertWord(text, i, negative, value);
  }

  // Mantissa: integer digits (all significant: leading zeros were skipped),
  // then the fraction, whose zeros before the first significant digit only
  // move the point.
  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t exponent10 = 0;  // value = mantissa * 10^exponent10 (before the exponent part)
  for (; i < n && isDigit(text[i]); ++i) {
    if (significant < kMaxSignificantDigits) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++significant;
    } else {
      ++exponent10;  // a dropped integer digit still moves the point
    }
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (significant == 0) {
      for (; i < n && text[i] == '0'; ++i) --exponent10;
    }
    for (; i < n && isDigit(text[i]); ++i) {
      if (significant < kMaxSignificantDigits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++significant;
        --exponent10;
      }
    }
  }

  std::int64_t exponentPart = 0;
  if (i < n) {
    char c = text[i];
    // A sign here directly follows a mantissa character: leading signs were
    // all skipped above, so it starts a bare-sign exponent.
    bool bareSign = (c == '+' || c == '-');
    if (!bareSign && !isExponentLetter(c)) return invalidAt(i);
    ++i;
    if (!bareSign) {
      while (i < n && text[i] == '0') ++i;
    }
    bool exponentNegative = false;
    if (bareSign) {
      exponentNegative = c == '-';
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      ++i;
    }
    for (; i < n; ++i) {
      if (!isDigit(text[i])) return invalidAt(i);
      if (exponentPart < kExponentSaturation) exponentPart = exponentPart * 10 + (text[i] - '0');
    }
    if (exponentNegative) exponentPart = -exponentPart;
  }

  if (mantissa == 0) {
    value = 0.0;
    return {};
  }
  double magnitude = 0.0;
  if (nearestDouble(mantissa, exponent10 + exponentPart, magnitude) != Conversion::Status::Ok) {
    return {Conversion::Status::OutOfRange, 0};
  }
  value = negative ? -magnitude : magnitude;
  return {};
}

bool convertLogical(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '.') ++i;
  if (i == text.size()) return false;
  switch (text[i]) {
    case 'T':
    case 't':
      value = 1;
      return true;
    case 'F':
    case 'f':
      value = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace navsplice::textio

