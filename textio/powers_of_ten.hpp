#pragma once
// The powers of ten of the number reader and the Fw.d renderer, built from
// one rule: each entry is ten times the one before it.
#include <cstdint>

namespace navsplice::textio {

template <typename Number, int Count>
struct PowersOfTen {
  Number at[Count];
  constexpr PowersOfTen() : at() {
    at[0] = 1;
    for (int k = 1; k < Count; ++k) at[k] = at[k - 1] * 10;
  }
  constexpr Number operator[](int k) const { return at[k]; }
  constexpr Number operator[](std::int64_t k) const { return at[k]; }
  static constexpr int size() { return Count; }
};

// 10^0 .. 10^19: every power of ten an unsigned 64-bit integer holds.
inline constexpr PowersOfTen<std::uint64_t, 20> kPowersOfTen;

// 10^0 .. 10^22 as doubles: every one of them is exact (5^22 < 2^53), so
// each product above is exact and the table holds the true powers.
inline constexpr PowersOfTen<double, 23> kExactDoublePowersOfTen;

static_assert(kPowersOfTen[19] == 10'000'000'000'000'000'000u);
static_assert(kExactDoublePowersOfTen[22] == 1e22);
static_assert(kExactDoublePowersOfTen[19] == static_cast<double>(kPowersOfTen[19]));

}  // namespace navsplice::textio
