// The inline number scanner takes runs of digits eight bytes at a time and
// may load bytes past the end of the text: it must never use them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "textio/decimal_scan.hpp"

namespace navsplice::textio {
namespace {

struct Scanned {
  std::ptrdiff_t stop;  // -1: another form
  DecimalNumber number;
};

Scanned scan(const std::string& buffer, std::size_t length, bool allowLoadsPastEnd) {
  DecimalNumber number;
  const char* first = buffer.data();
  const char* readable = allowLoadsPastEnd ? first + buffer.size() : nullptr;
  const char* stop = scanCommonDecimal(first, first + length, number, readable);
  return {stop == nullptr ? -1 : stop - first, number};
}

TEST(DecimalScan, BytesPastTheEndAreNeverUsed) {
  struct Case {
    const char* buffer;
    std::size_t length;
    std::uint64_t mantissa;
    std::int64_t exponent10;
  };
  const Case cases[] = {
      {"123456789012", 3, 123, 0},          {"12.3456789012", 4, 123, -1},
      {"99999999999999999999", 8, 99999999, 0}, {"0.00012345678", 7, 12, -5},
      {"1234567890123456789", 19, 12345678901234567, 2},
  };
  for (const Case& c : cases) {
    const std::string buffer = std::string(c.buffer) + "12345678";
    const Scanned s = scan(buffer, c.length, true);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(c.length), s.stop) << c.buffer;
    EXPECT_EQ(c.mantissa, s.number.mantissa) << c.buffer;
    EXPECT_EQ(c.exponent10, s.number.exponent10) << c.buffer;
  }
}

TEST(DecimalScan, LoadsPastTheEndChangeNothing) {
  std::mt19937_64 random(20261214);
  const std::string alphabet = "0123456789012345678901234567890123456789.-+eEdD x,";
  for (int trial = 0; trial < 200000; ++trial) {
    std::string text;
    const auto length = static_cast<std::size_t>(random() % 40);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::size_t used = length == 0 ? 0 : static_cast<std::size_t>(random() % (length + 1));
    const Scanned slow = scan(text.substr(0, used), used, false);
    const Scanned fast = scan(text, used, true);
    ASSERT_EQ(slow.stop, fast.stop) << text << " / " << used;
    if (slow.stop < 0) continue;
    ASSERT_EQ(slow.number.mantissa, fast.number.mantissa) << text << " / " << used;
    ASSERT_EQ(slow.number.exponent10, fast.number.exponent10) << text << " / " << used;
    ASSERT_EQ(slow.number.negative, fast.number.negative) << text << " / " << used;
  }
}

}  // namespace
}  // namespace navsplice::textio
