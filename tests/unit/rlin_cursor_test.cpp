// Tests of RlinCursor, the galloping search that must give exactly what
// rlinLocate gives (the same interval, the same bits of xc) for any knots
// and any times:
//  - the halving search run on ranks (rlinIntervalOfRank) against
//    rlinLocate and against min(b, m - 1), for every m from 4 to a few
//    thousand and every rank, and for the largest tracks;
//  - the cursor against rlinLocate on random tables (strictly increasing,
//    with runs of equal knots, with infinite knots, signed zeros, unordered,
//    with NaN knots) and random sequences of times (increasing, decreasing,
//    random, repeated, with NaN, infinities, knot times and their
//    neighbours, times outside the table);
//  - the order found by RlinKnots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "drape/rlin.hpp"

namespace {

using navsplice::drape::RlinCursor;
using navsplice::drape::rlinIntervalOfRank;
using navsplice::drape::RlinKnots;
using navsplice::drape::rlinLocate;
using navsplice::drape::RlinPoint;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

#ifdef NAVSPLICE_SANITIZE_BUILD
constexpr int kExhaustiveUpTo = 2048;
constexpr int kRandomTables = 3000;
#else
constexpr int kExhaustiveUpTo = 4096;
constexpr int kRandomTables = 30000;
#endif

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::string show(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  const std::size_t shown = std::min<std::size_t>(v.size(), 60);
  for (std::size_t k = 0; k < shown; ++k) s << (k ? " " : "") << v[k];
  if (shown < v.size()) s << " ... (" << v.size() << " knots)";
  return s.str();
}

// ---------------------------------------------------------------------------
// The halving search on ranks, exhaustively.

// Knots t(k) = k - 1 (t[j] = j), times j - 0.5, j and j + 0.5 for every
// knot: every rank b from 1 to m, each reached from below, at and above a
// knot. The rank search, rlinLocate and min(b, m - 1) must agree, and so must
// cursors walking the times up and down.
void checkEveryRank(const std::vector<double>& t, int m) {
  const RlinKnots knots(t.data(), m);
  ASSERT_TRUE(knots.ordered());
  RlinCursor up(knots);
  RlinCursor down(knots);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(3 * m));
  for (int j = 0; j < m; ++j) {
    times.push_back(j - 0.5);
    times.push_back(j);
    times.push_back(j + 0.5);
  }
  for (double x : times) {
    const RlinPoint p = rlinLocate(x, t.data(), m);
    // The rank of the clamped time: the knots 0..floor(xc) are <= xc.
    const int b = static_cast<int>(std::floor(p.xc)) + 1;
    ASSERT_GE(b, 1);
    ASSERT_LE(b, m);
    ASSERT_EQ(rlinIntervalOfRank(b, m), p.interval) << "m=" << m << " b=" << b << " x=" << x;
    ASSERT_EQ(std::min(b, m - 1), p.interval) << "m=" << m << " b=" << b << " x=" << x;
    const RlinPoint c = up.locate(x);
    ASSERT_EQ(c.interval, p.interval) << "m=" << m << " x=" << x;
    ASSERT_EQ(bitsOf(c.xc), bitsOf(p.xc)) << "m=" << m << " x=" << x;
  }
  for (auto it = times.rbegin(); it != times.rend(); ++it) {
    const RlinPoint p = rlinLocate(*it, t.data(), m);
    const RlinPoint c = down.locate(*it);
    ASSERT_EQ(c.interval, p.interval) << "m=" << m << " x=" << *it;
    ASSERT_EQ(bitsOf(c.xc), bitsOf(p.xc)) << "m=" << m << " x=" << *it;
  }
}

std::vector<double> countingKnots(int m) {
  std::vector<double> t(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) t[static_cast<std::size_t>(j)] = j;
  return t;
}

TEST(RlinIntervalOfRank, IsTheHalvingSearchForEveryRankAndSize) {
  const std::vector<double> t = countingKnots(kExhaustiveUpTo);
  for (int m = 4; m <= kExhaustiveUpTo; ++m) {
    checkEveryRank(t, m);
    if (HasFatalFailure()) return;
  }
}

TEST(RlinIntervalOfRank, IsTheHalvingSearchOnTheLargestTracks) {
  // maxn (250,000) and sizes around powers of two and ten.
  for (int m : {10000, 65535, 65536, 65537, 100000, 131071, 131072, 131073, 249999, 250000}) {
    checkEveryRank(countingKnots(m), m);
    if (HasFatalFailure()) return;
  }
}

TEST(RlinIntervalOfRank, NeedsOnlyTheRank) {
  // A sparse check of m up to a million: the rank search against
  // min(b, m - 1), which the cursor returns.
  std::mt19937_64 rng(31337);
  for (int trial = 0; trial < 200000; ++trial) {
    const int m = 4 + static_cast<int>(rng() % 1000000);
    const int b = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(m));
    for (int rank : {1, 2, m - 2, m - 1, m, b}) {
      ASSERT_EQ(rlinIntervalOfRank(rank, m), std::min(rank, m - 1)) << "m=" << m << " b=" << rank;
    }
  }
}

// ---------------------------------------------------------------------------
// Random tables and sequences of times.

enum class Table {
  Increasing,    // strictly
  Runs,          // runs of equal knots, also at the start and the end
  Infinite,      // -inf knots first, +inf last, in order
  SignedZeros,   // -0 and +0 among the knots, in order
  Unordered,     // random
  OneInversion,  // in order but for one pair
  Decreasing,
  WithNaN,  // in order but for NaN knots
};
constexpr Table kTables[] = {Table::Increasing,  Table::Runs,      Table::Infinite,
                             Table::SignedZeros, Table::Unordered, Table::OneInversion,
                             Table::Decreasing,  Table::WithNaN};

struct Random {
  std::mt19937_64 rng;
  explicit Random(std::uint64_t seed) : rng(seed) {}
  int below(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }
  bool chance(int percent) { return below(100) < percent; }
};

std::vector<double> increasing(Random& r, int m) {
  std::vector<double> t(static_cast<std::size_t>(m));
  // Steps of every scale: from the next double up to large jumps.
  double v = r.uniform(-100, 100);
  for (double& k : t) {
    k = v;
    switch (r.below(4)) {
      case 0:
        v = std::nextafter(v, kInf);
        break;
      case 1:
        v += r.uniform(1e-9, 1e-6);
        break;
      case 2:
        v += 1.0 / 360000.0;
        break;
      default:
        v += r.uniform(0.01, 10);
        break;
    }
  }
  return t;
}

std::vector<double> randomTable(Random& r, int m, Table kind) {
  std::vector<double> t = increasing(r, m);
  switch (kind) {
    case Table::Increasing:
      break;
    case Table::Runs: {
      // Copy knots forward over runs; often the first and the last run.
      for (std::size_t k = 1; k < t.size(); ++k) {
        if (r.chance(35)) t[k] = t[k - 1];
      }
      if (r.chance(50)) {
        const std::size_t n = static_cast<std::size_t>(r.below(m) + 1);
        for (std::size_t k = 0; k < n; ++k) t[k] = t[n - 1];
      }
      if (r.chance(50)) {
        const std::size_t from = static_cast<std::size_t>(r.below(m));
        for (std::size_t k = from; k < t.size(); ++k) t[k] = t[from];
      }
      break;
    }
    case Table::Infinite: {
      const int low = r.below(m + 1);
      const int high = r.below(m + 1 - low);
      for (int k = 0; k < low; ++k) t[static_cast<std::size_t>(k)] = -kInf;
      for (int k = m - high; k < m; ++k) t[static_cast<std::size_t>(k)] = kInf;
      break;
    }
    case Table::SignedZeros: {
      for (double& v : t) v = std::round(v / 50.0);  // many equal, many zeros
      std::sort(t.begin(), t.end());
      for (double& v : t) {
        if (v == 0.0 && r.chance(50)) v = -0.0;
      }
      break;
    }
    case Table::Unordered:
      for (double& v : t) v = r.chance(10) ? (r.chance(50) ? -kInf : kInf) : r.uniform(-20, 20);
      break;
    case Table::OneInversion:
      if (m >= 2) {
        const std::size_t k = static_cast<std::size_t>(r.chance(30) ? m - 2 : r.below(m - 1));
        std::swap(t[k], t[k + 1]);
        if (!(t[k] > t[k + 1])) t[k + 1] = std::nextafter(t[k], -kInf);
      }
      break;
    case Table::Decreasing:
      std::reverse(t.begin(), t.end());
      break;
    case Table::WithNaN: {
      const int n = 1 + r.below(3);
      for (int k = 0; k < n; ++k) {
        const int at = r.chance(20) ? 0 : r.chance(25) ? m - 1 : r.below(m);
        t[static_cast<std::size_t>(at)] = r.chance(50) ? kNaN : -kNaN;
      }
      break;
    }
  }
  return t;
}

// A time related to the table: a knot, its neighbours, a point between two
// knots, beyond the ends, an infinity, a NaN, a zero of either sign.
double randomTime(Random& r, const std::vector<double>& t) {
  const double knot = t[static_cast<std::size_t>(r.below(static_cast<int>(t.size())))];
  switch (r.below(12)) {
    case 0:
    case 1:
    case 2:
      return knot;
    case 3:
      return std::nextafter(knot, kInf);
    case 4:
      return std::nextafter(knot, -kInf);
    case 5: {
      const double other = t[static_cast<std::size_t>(r.below(static_cast<int>(t.size())))];
      return knot + (other - knot) * r.uniform(0, 1);
    }
    case 6:
      return t.front() - r.uniform(0, 1000);
    case 7:
      return t.back() + r.uniform(0, 1000);
    case 8:
      return r.chance(50) ? kInf : -kInf;
    case 9:
      return r.chance(50) ? kNaN : -kNaN;
    case 10:
      return r.chance(50) ? 0.0 : -0.0;
    default:
      return r.chance(50) ? 1e300 : -1e300;
  }
}

enum class Order { Increasing, Decreasing, Random, Repeated, Mixed };

// Times for the table in the given order. Sorting leaves NaNs out of the
// sorted orders; Mixed adds them back in, with jumps back and repeats.
std::vector<double> randomTimes(Random& r, const std::vector<double>& t, int count, Order order) {
  std::vector<double> x(static_cast<std::size_t>(count));
  for (double& v : x) v = randomTime(r, t);
  auto numbersFirst = [](std::vector<double>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
  };
  switch (order) {
    case Order::Increasing:
      numbersFirst(x);
      std::sort(x.begin(), x.end());
      break;
    case Order::Decreasing:
      numbersFirst(x);
      std::sort(x.begin(), x.end(), [](double a, double b) { return a > b; });
      break;
    case Order::Random:
      break;
    case Order::Repeated: {
      std::vector<double> y;
      for (double v : x) y.insert(y.end(), static_cast<std::size_t>(1 + r.below(4)), v);
      x = y;
      break;
    }
    case Order::Mixed: {
      std::vector<double> sorted = x;
      numbersFirst(sorted);
      std::sort(sorted.begin(), sorted.end());
      std::vector<double> y;
      for (double v : sorted) {
        y.push_back(v);
        if (r.chance(5)) y.push_back(kNaN);
        if (r.chance(5)) y.push_back(randomTime(r, t));
        if (r.chance(5)) y.push_back(v);
      }
      x = y;
      break;
    }
  }
  return x;
}

bool inOrder(const std::vector<double>& t) {
  for (double v : t) {
    if (std::isnan(v)) return false;
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    if (t[k - 1] > t[k]) return false;
  }
  return true;
}

// Every time through one cursor (and, interleaved, a second cursor on the
// reversed sequence) against rlinLocate.
void checkSequence(const std::vector<double>& t, const std::vector<double>& x) {
  const int m = static_cast<int>(t.size());
  const RlinKnots knots(t.data(), m);
  ASSERT_EQ(knots.ordered(), inOrder(t)) << show(t);
  ASSERT_EQ(knots.size(), m);
  ASSERT_EQ(knots.times(), t.data());
  RlinCursor forward(knots);
  RlinCursor backward(knots);
  for (std::size_t k = 0; k < x.size(); ++k) {
    for (auto [cursor, time] :
         {std::pair{&forward, x[k]}, std::pair{&backward, x[x.size() - 1 - k]}}) {
      const RlinPoint expected = rlinLocate(time, t.data(), m);
      const RlinPoint got = cursor->locate(time);
      ASSERT_EQ(got.interval, expected.interval)
          << "m=" << m << " x=" << time << " (call " << k << ") t=" << show(t);
      ASSERT_EQ(bitsOf(got.xc), bitsOf(expected.xc))
          << "m=" << m << " x=" << time << " (call " << k << ") t=" << show(t);
    }
  }
}

TEST(RlinCursor, LocatesAsRlinLocateOnSmallRandomTables) {
  Random r(20261214);
  for (int table = 0; table < kRandomTables; ++table) {
    const int m = 1 + table % 50;
    const Table kind = kTables[r.below(8)];
    const std::vector<double> t = randomTable(r, m, kind);
    const Order order = static_cast<Order>(r.below(5));
    checkSequence(t, randomTimes(r, t, 1 + r.below(40), order));
    if (HasFatalFailure()) return;
  }
}

TEST(RlinCursor, LocatesAsRlinLocateOnLargeRandomTables) {
  Random r(4711);
  for (int m : {10000, 100000}) {
    for (Table kind : kTables) {
      const std::vector<double> t = randomTable(r, m, kind);
      for (int order = 0; order < 5; ++order) {
        checkSequence(t, randomTimes(r, t, 3000, static_cast<Order>(order)));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The matching's case: 250,000 OXTS times at 100 Hz in hours and EGI times
// at 100 Hz and 10 Hz, increasing, with outages, a little after the knots;
// also each time exactly at a knot and at its neighbours.
TEST(RlinCursor, LocatesAsRlinLocateOnAFullTrack) {
  const int m = 250000;
  std::vector<double> t(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) t[static_cast<std::size_t>(k)] = 10.0 + k / 360000.0;
  for (int every : {1, 10}) {
    std::vector<double> x;
    for (int slot = -5; slot < m + 5; slot += every) {
      if (slot >= 0 && slot % 5000 >= 4250) continue;
      x.push_back(10.0 + (slot + 0.23) / 360000.0);
    }
    checkSequence(t, x);
    if (HasFatalFailure()) return;
  }
  std::vector<double> x;
  for (double v : t) {
    x.push_back(std::nextafter(v, -kInf));
    x.push_back(v);
    x.push_back(std::nextafter(v, kInf));
  }
  checkSequence(t, x);
}

TEST(RlinCursor, StartsAndJumpsAnywhere) {
  // Long jumps both ways from every kind of position, on one cursor.
  Random r(99);
  for (int m : {4, 5, 7, 8, 9, 31, 32, 33, 1000, 4097}) {
    std::vector<double> t = randomTable(r, m, Table::Increasing);
    std::vector<double> x;
    for (int k = 0; k < 2000; ++k) {
      const int j = r.chance(50) ? r.below(m) : (r.chance(50) ? 0 : m - 1);
      x.push_back(r.chance(50) ? t[static_cast<std::size_t>(j)]
                               : t[static_cast<std::size_t>(j)] + 1e-9);
    }
    checkSequence(t, x);
    if (HasFatalFailure()) return;
  }
}

TEST(RlinKnots, KnowTheirOrder) {
  EXPECT_TRUE(RlinKnots(std::vector<double>{1}.data(), 1).ordered());
  const std::vector<double> nan1{kNaN};
  EXPECT_FALSE(RlinKnots(nan1.data(), 1).ordered());
  const std::vector<double> equal{2, 2, 2, 2};
  EXPECT_TRUE(RlinKnots(equal.data(), 4).ordered());
  const std::vector<double> infinite{-kInf, -kInf, 0, kInf, kInf};
  EXPECT_TRUE(RlinKnots(infinite.data(), 5).ordered());
  const std::vector<double> zeros{0.0, -0.0, 0.0, -0.0};
  EXPECT_TRUE(RlinKnots(zeros.data(), 4).ordered());
  const std::vector<double> lastDown{0, 1, 2, 3, 2.5};
  EXPECT_FALSE(RlinKnots(lastDown.data(), 5).ordered());
  EXPECT_TRUE(RlinKnots(lastDown.data(), 4).ordered());  // only the first m count
  const std::vector<double> nanLast{0, 1, 2, kNaN};
  EXPECT_FALSE(RlinKnots(nanLast.data(), 4).ordered());
  const std::vector<double> nanFirst{kNaN, 1, 2, 3};
  EXPECT_FALSE(RlinKnots(nanFirst.data(), 4).ordered());
  const std::vector<double> nanInside{0, 1, -kNaN, 3};
  EXPECT_FALSE(RlinKnots(nanInside.data(), 4).ordered());
}

}  // namespace
