/*
 * Converts value texts to doubles and truth values. For a Real, the text is scanned into a lexeme,
 * and nearestDouble() serves the mantissas and exponents that the fast path declines. It lets
 * std::from_chars do the rounding, then settles the lower limit of the range with exact integers
 * where the rounded result alone cannot.
 */
#include "textio/real_text.hpp"

#include <charconv>
#include <vector>

namespace navsplice::textio {
namespace {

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
    // Comparing limb counts first works only without zero limbs on top: trim() ensures this at
    // construction, and multiplying by 2 or 5 keeps it.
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
  // Splitting 10^e into 2^e * 5^e and moving the negative powers across leaves integers on both
  // sides, so the comparison is exact.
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
  // Since 1 <= m < 2^64, exponents beyond these bounds are out of range for every m. They also
  // keep the exponent within four characters of `text`.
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
  // A value just below the limit can round up to it: 9e-324 becomes 2^-1073 (about 9.88e-324) and
  // is refused here, while 1e-323 rounds to the same double from above and is accepted.
  if (result == kSmallestAccepted && belowSmallestAccepted(m, exponent10)) {
    return Conversion::Status::OutOfRange;
  }
  value = result;
  return Conversion::Status::Ok;
}

Conversion convertReal(std::string_view text, double& value) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  RealLexeme lexeme;
  const char* const stop = scanRealText(first, last, lexeme);
  // Checked before the range, so a malformed text reports its offending byte.
  if (stop != last) {
    return {Conversion::Status::InvalidCharacter, static_cast<std::size_t>(stop - first)};
  }
  if (realValue(lexeme, value) != Conversion::Status::Ok) {
    return {Conversion::Status::OutOfRange, 0};
  }
  return {};
}

bool convertLogical(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '.') ++i;
  if (i == text.size()) return false;
  // Only the first character after the periods decides: ".TRUE." and "Txy" both give 1, while
  // periods alone or an empty text give false.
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

