// The one table of powers of ten shared by the number reader and the Fw.d
// renderer holds the true powers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "textio/powers_of_ten.hpp"

namespace navsplice::textio {
namespace {

TEST(PowersOfTen, IntegerEntriesAreTheTruePowers) {
  std::uint64_t power = 1;
  for (int k = 0; k < kPowersOfTen.size(); ++k) {
    EXPECT_EQ(kPowersOfTen[k], power) << k;
    power *= 10;
  }
}

TEST(PowersOfTen, DoubleEntriesAreExact) {
  // 10^k = 2^k * 5^k, and 5^k is exact in a double up to k = 22.
  std::uint64_t fives = 1;
  for (int k = 0; k < kExactDoublePowersOfTen.size(); ++k) {
    EXPECT_EQ(kExactDoublePowersOfTen[k], std::ldexp(static_cast<double>(fives), k)) << k;
    fives *= 5;
  }
}

}  // namespace
}  // namespace navsplice::textio
