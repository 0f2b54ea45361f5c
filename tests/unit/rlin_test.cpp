// Tests of rlin: values at and between knots, clamping, heading mode across
// the +-180 seam, zero-length intervals, and the halving search compared with
// a literal, 1-based rendering of its steps on random (also unsorted,
// repeated and not-a-number) knot tables.
#include "drape/rlin.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using navsplice::drape::rlin;
using navsplice::drape::rlinLocate;
using navsplice::drape::RlinPoint;
using navsplice::drape::rlinValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

#ifdef NAVSPLICE_SANITIZE_BUILD
// Tables drawn by the random tests. Defining NAVSPLICE_SANITIZE_BUILD cuts the work to a tenth;
// PositiveAndNegativeCountsChooseTheSameInterval divides the count by four again, giving 500 here
// and 5000 otherwise.
constexpr int kRandomTables = 2000;
#else
constexpr int kRandomTables = 20000;
#endif

// Seventeen significant digits are enough to restore a double exactly, so a table printed by a
// failing assertion can be typed back in and reproduces the same knots.
std::string show(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t k = 0; k < v.size(); ++k) s << (k ? " " : "") << v[k];
  return s.str();
}

// ---------------------------------------------------------------------------
// Values at chosen points.

struct ValueCase {
  const char* what;
  std::vector<double> t;
  std::vector<double> y;
  // Selects the mode through the sign of the count handed to rlin: a two-knot heading case calls
  // it with -2, a plain one with 2.
  bool heading;
  double x;
  double expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for a
// failing parameter; without it the struct would be dumped as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class RlinValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RlinValues, GiveTheExpectedValue) {
  const ValueCase& c = GetParam();
  const int m = static_cast<int>(c.t.size());
  const double r = rlin(c.x, c.t.data(), c.y.data(), c.heading ? -m : m);
  // Allows the few units in the last place that interpolation may cost. It treats 0.0 and -0.0 as
  // equal, so the sign check below is what tells those two apart.
  EXPECT_DOUBLE_EQ(r, c.expected) << c.what;
  // Same sign as expected: -180 and 180 are different answers.
  EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.what << " gave " << r;
}

// The values rise by 1, 2 and 3, so a wrong interval shows in the result: at 2.5 interval 3 gives
// 8 + 0.5 * 3 = 9.5, while extending interval 2 would give 6 + 1.5 * 2 = 9.
const std::vector<double> kT4{0, 1, 2, 3};
const std::vector<double> kY4{5, 6, 8, 11};

INSTANTIATE_TEST_SUITE_P(
    Cases, RlinValues,
    ::testing::Values(
        // Clamping at both ends.
        ValueCase{"before the first knot", kT4, kY4, false, -1.0, 5.0},
        ValueCase{"far before the first knot", kT4, kY4, false, -1e300, 5.0},
        ValueCase{"minus infinity", kT4, kY4, false, -kInf, 5.0},
        ValueCase{"after the last knot", kT4, kY4, false, 7.0, 11.0},
        ValueCase{"far after the last knot", kT4, kY4, false, 1e300, 11.0},
        ValueCase{"plus infinity", kT4, kY4, false, kInf, 11.0},
        ValueCase{"two knots, before", {10, 20}, {1, 3}, false, 5.0, 1.0},
        ValueCase{"two knots, after", {10, 20}, {1, 3}, false, 25.0, 3.0},
        ValueCase{"two knots, middle", {10, 20}, {1, 3}, false, 15.0, 2.0},
        ValueCase{"three knots, before", {0, 1, 2}, {0, 10, 30}, false, -1.0, 0.0},
        ValueCase{"three knots, after", {0, 1, 2}, {0, 10, 30}, false, 3.0, 30.0},
        // Knots themselves.
        ValueCase{"the first knot", kT4, kY4, false, 0.0, 5.0},
        ValueCase{"inner knot 2", kT4, kY4, false, 1.0, 6.0},
        ValueCase{"inner knot 3", kT4, kY4, false, 2.0, 8.0},
        ValueCase{"the last knot", kT4, kY4, false, 3.0, 11.0},
        ValueCase{"inner knot of a long table", {0, 1, 2, 3, 4, 5, 6, 7, 8},
                  {0, -1, -2, -3, 40, -5, -6, -7, -8}, false, 4.0, 40.0},
        ValueCase{"knots 0,1,1,2 at x = 1 give y(3)", {0, 1, 1, 2}, {1, 2, 3, 4}, false, 1.0,
                  3.0},
        ValueCase{"equal first knots at x = t(1) give the later one", {1, 1, 2, 3}, {7, 8, 9, 10},
                  false, 1.0, 8.0},
        ValueCase{"three equal inner knots", {0, 1, 1, 1, 2}, {1, 2, 3, 4, 5}, false, 1.0, 4.0},
        // Between knots.
        ValueCase{"three knots at 1.5", {0, 1, 2}, {0, 10, 30}, false, 1.5, 20.0},
        ValueCase{"three knots at 0.5", {0, 1, 2}, {0, 10, 30}, false, 0.5, 5.0},
        ValueCase{"three knots at the middle one", {0, 1, 2}, {0, 10, 30}, false, 1.0, 10.0},
        ValueCase{"four knots, last interval", kT4, kY4, false, 2.5, 9.5},
        ValueCase{"four knots, first interval", kT4, kY4, false, 0.25, 5.25},
        ValueCase{"long table, interval 7", {0, 1, 2, 3, 4, 5, 6, 7, 8},
                  {0, 1, 2, 3, 4, 5, 6, 107, 8}, false, 6.5, 56.5},
        // Heading mode across the seam.
        ValueCase{"170 to -170 at 0.25", {0, 1}, {170, -170}, true, 0.25, 175.0},
        ValueCase{"170 to -170 at 0.5", {0, 1}, {170, -170}, true, 0.5, 180.0},
        ValueCase{"170 to -170 at 0.75", {0, 1}, {170, -170}, true, 0.75, -175.0},
        ValueCase{"-170 to 170 at 0.25", {0, 1}, {-170, 170}, true, 0.25, -175.0},
        ValueCase{"-170 to 170 at 0.5", {0, 1}, {-170, 170}, true, 0.5, -180.0},
        ValueCase{"-170 to 170 at 0.75", {0, 1}, {-170, 170}, true, 0.75, 175.0},
        ValueCase{"-90 to 90 at 0.5", {0, 1}, {-90, 90}, true, 0.5, 0.0},
        ValueCase{"90 to -90 at 0.5", {0, 1}, {90, -90}, true, 0.5, 180.0},
        ValueCase{"90 to -90 at 0.25", {0, 1}, {90, -90}, true, 0.25, 135.0},
        ValueCase{"-90 to 90 at 0.25", {0, 1}, {-90, 90}, true, 0.25, -45.0},
        // A difference of exactly 180 between values that 360 does not move
        // back exactly: the later value must stay where it is (only a
        // difference above 180 lowers it), or the turn goes the other way.
        ValueCase{"-89.9 to 90.1 at 0.5", {0, 1}, {-89.9, 90.1}, true, 0.5, -89.9 + 0.5 * 180.0},
        ValueCase{"heading without a seam", {0, 1}, {10, 30}, true, 0.5, 20.0},
        ValueCase{"heading seam in a long table", {0, 1, 2, 3, 4}, {160, 175, -170, -155, -140},
                  true, 1.5, -177.5},
        ValueCase{"heading seam, three knots", {0, 1, 2}, {-175, 179, 177}, true, 0.5, -178.0},
        ValueCase{"heading clamped after the last knot", {0, 1}, {170, -170}, true, 5.0, -170.0},
        // Plain mode never wraps.
        ValueCase{"plain 170 to -170 at 0.5", {0, 1}, {170, -170}, false, 0.5, 0.0},
        ValueCase{"plain 170 to -170 at 0.25", {0, 1}, {170, -170}, false, 0.25, 85.0},
        ValueCase{"plain 90 to -90 at 0.5", {0, 1}, {90, -90}, false, 0.5, 0.0},
        ValueCase{"plain values beyond 180", {0, 1}, {300, 500}, false, 0.5, 400.0},
        // Zero-length intervals: the later sample's value instead of 0/0.
        ValueCase{"equal last knots at the last time", {0, 1, 2, 2}, {5, 6, 7, 9}, false, 2.0,
                  9.0},
        ValueCase{"equal last knots after the last time", {0, 1, 2, 2}, {5, 6, 7, 9}, false, 3.0,
                  9.0},
        ValueCase{"equal last knots, heading mode", {0, 1, 2, 2}, {5, 6, 7, 9}, true, 2.0, 9.0},
        ValueCase{"equal last knots, heading across the seam", {0, 1, 2, 2},
                  {5, 6, 170, -170}, true, 2.0, -170.0},
        ValueCase{"three knots, equal last two", {0, 1, 1}, {1, 2, 4}, false, 1.0, 4.0},
        ValueCase{"three knots, equal last two, after", {0, 1, 1}, {1, 2, 4}, false, 5.0, 4.0},
        ValueCase{"two equal knots at their time", {1, 1}, {3, 4}, false, 1.0, 4.0},
        ValueCase{"two equal knots, before", {1, 1}, {3, 4}, false, 0.0, 4.0},
        ValueCase{"two equal knots, after", {1, 1}, {3, 4}, false, 2.0, 4.0},
        ValueCase{"two equal knots, heading mode", {1, 1}, {170, -170}, true, 1.0, -170.0},
        ValueCase{"all knots equal", {2, 2, 2, 2, 2}, {1, 2, 3, 4, 5}, false, 2.0, 5.0},
        ValueCase{"all knots equal, x before", {2, 2, 2, 2, 2}, {1, 2, 3, 4, 5}, false, 1.0,
                  5.0}));

// ---------------------------------------------------------------------------
// The chosen interval.

struct IntervalCase {
  const char* what;
  std::vector<double> t;
  double x;
  // Counted from 1: interval i lies between knots i and i + 1, so valid results run from 1 to m -
  // 1.
  int interval;
  // The time after clamping to the first and last knot, which is what the interval is chosen for.
  double xc;
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.what; }

class RlinIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(RlinIntervals, LocateTheDocumentedInterval) {
  const IntervalCase& c = GetParam();
  const RlinPoint p = rlinLocate(c.x, c.t.data(), static_cast<int>(c.t.size()));
  EXPECT_EQ(p.interval, c.interval) << c.what;
  // Exact equality is right here, since clamping yields either x itself or a knot and involves no
  // arithmetic.
  EXPECT_EQ(p.xc, c.xc) << c.what;
}

// With knots 0,1,1,2 at 1 the search starts at i = 4 / 2 = 2. Knot 2 is <= 1, but knot 3 is too,
// so i steps up to 3, which is m - 1 and ends the search. That is why a run of equal knots yields
// the interval starting at its last member, as long as that member is not the last knot of the
// table.
INSTANTIATE_TEST_SUITE_P(
    Cases, RlinIntervals,
    ::testing::Values(IntervalCase{"two knots", {0, 1}, 0.5, 1, 0.5},
                      IntervalCase{"two knots, clamped high", {0, 1}, 9.0, 1, 1.0},
                      IntervalCase{"three knots, below the middle", {0, 1, 2}, 0.5, 1, 0.5},
                      IntervalCase{"three knots, at the middle", {0, 1, 2}, 1.0, 2, 1.0},
                      IntervalCase{"three knots, clamped low", {0, 1, 2}, -4.0, 1, 0.0},
                      IntervalCase{"knots 0,1,1,2 at 1", {0, 1, 1, 2}, 1.0, 3, 1.0},
                      IntervalCase{"knots 0,1,1,2 at 0.5", {0, 1, 1, 2}, 0.5, 1, 0.5},
                      IntervalCase{"equal first knots", {1, 1, 2, 3}, 1.0, 2, 1.0},
                      IntervalCase{"equal first knots, clamped", {1, 1, 2, 3}, 0.0, 2, 1.0},
                      IntervalCase{"last knot time", {0, 1, 2, 3}, 3.0, 3, 3.0},
                      IntervalCase{"after the last knot", {0, 1, 2, 3}, 4.0, 3, 3.0},
                      IntervalCase{"equal last knots", {0, 1, 2, 2}, 2.0, 3, 2.0},
                      IntervalCase{"inner knot starts its interval", {0, 1, 2, 3, 4, 5, 6}, 4.0, 5,
                                   4.0},
                      IntervalCase{"all equal", {2, 2, 2, 2, 2}, 2.0, 4, 2.0},
                      IntervalCase{"first interval of nine", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0.5, 1,
                                   0.5},
                      IntervalCase{"last interval of nine", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 7.5, 8,
                                   7.5}));

// ---------------------------------------------------------------------------
// Knot tables placed right against an inaccessible page, so that a read of a
// knot or value outside 1..m ends the test with a fault.

class GuardedArray {
 public:
  // `atPageEnd`: the last element touches the guard page after it;
  // otherwise the first element touches the guard page before it.
  GuardedArray(const std::vector<double>& values, bool atPageEnd) {
    // Protection works on whole pages, so the size is asked of the system instead of assumed.
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One guard page, one page of data, one guard page. The values must fit into the middle page;
    // the tests here use at most 64 doubles, 512 bytes.
    bytes_ = 3 * page_;
    // The whole range starts out inaccessible; the mprotect call below opens just the middle page,
    // which leaves the outer two as guards.
    void* p = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
    if (mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
    const std::size_t size = values.size() * sizeof(double);
    // With 4096-byte pages and three values, the end placement starts at byte 8192 - 24 = 8168, so
    // reading a fourth value touches byte 8192 and faults. One placement guards one side only: a
    // read before the start would still land in the open page here, so callers build both. Either
    // start is aligned for double, as the page size is a multiple of 8.
    char* start = atPageEnd ? base_ + 2 * page_ - size : base_ + page_;
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(start, values.data(), size);
    data_ = reinterpret_cast<const double*>(start);
  }
  ~GuardedArray() { munmap(base_, bytes_); }
  // The object owns its mapping; a copy would unmap the same range a second time.
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;
  const double* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  std::size_t bytes_ = 0;
  char* base_ = nullptr;
  // Points into the mapping at base_, so it is valid for the lifetime of this object and is not
  // freed separately.
  const double* data_ = nullptr;
};

// ---------------------------------------------------------------------------
// The interval choice written out literally, with knots numbered from 1.

struct LiteralOutcome {
  double xc;
  int interval;
  bool ended;      // false: the steps would repeat for ever
  int lowestRead;  // knot numbers read
  int highestRead;
};

// Reference implementation for rlinLocate. It also records which knots it reads and whether the
// steps come to an end, so that the tests can check the reference itself before comparing against
// it.
LiteralOutcome literalInterval(double x, const std::vector<double>& knots) {
  const int m = static_cast<int>(knots.size());
  // The read range starts out empty (lowest m + 1, highest 0), so the first read sets both ends.
  LiteralOutcome out{x, 0, true, m + 1, 0};
  // Notes the knot number before testing it, then answers NaN for a number outside the table. A
  // stray read thus shows up in the recorded range without touching memory outside the vector.
  auto t = [&](int k) {
    if (k < out.lowestRead) out.lowestRead = k;
    if (k > out.highestRead) out.highestRead = k;
    if (k < 1 || k > m) return kNaN;
    return knots[static_cast<std::size_t>(k - 1)];
  };
  // Clamp.
  double xc = x;
  // Both comparisons are false for a NaN time, which therefore passes through unclamped. The order
  // counts on unsorted tables: with knots 3, 1 and x = 0, the first line raises xc to 3 and the
  // second lowers it to 1.
  if (xc < t(1)) xc = t(1);
  if (xc > t(m)) xc = t(m);
  out.xc = xc;
  // Choose the interval.
  if (m == 2) {
    out.interval = 1;
    return out;
  }
  // Three knots need their own choice: the halving search would start at i = 3 / 2 = 1 and stop
  // there at once, so interval 2 could not be reached.
  if (m == 3) {
    if (xc >= t(2)) {
      out.interval = 2;
    } else {
      out.interval = 1;
    }
    return out;
  }
  // Halving search.
  int i = m / 2;
  int s = i;
  // A search that ends needs fewer than m + log2(m) + 2 iterations: once the
  // step is 1, i only moves one way. More than that means it never ends.
  for (int iteration = 0; iteration < 2 * m + 64; ++iteration) {
    s = s / 2;
    // Keeps the search moving. For m = 9 the step runs 4, 2, 1 and then stays at 1; if it fell to
    // 0, i would stand still for good.
    if (s < 1) s = 1;
    // The end intervals are accepted without looking at their knots. Testing this first also keeps
    // the reads of t(i) and t(i + 1) below inside the table.
    if (i <= 1 || i >= m - 1) {
      out.interval = i;
      return out;
    }
    if (t(i) <= xc && xc < t(i + 1)) {
      out.interval = i;
      return out;
    }
    // The next test is deliberately a second `if`, reading the i just changed here. With nine
    // knots 0 to 8 and xc = 2.5, i goes from 4 to 2, then knot 3 (value 2) is <= 2.5 and sends it
    // back to 4 in the same pass. The next pass, with step 1, moves to 3, which holds. On unsorted
    // tables an `else` could lead to another interval.
    if (xc < t(i)) i = i - s;
    if (xc >= t(i + 1)) i = i + s;
  }
  // Reached when NaN keeps the comparisons from settling. A NaN time makes all of them false, so
  // for m >= 4 i stays at m / 2 through every pass.
  out.interval = i;
  out.ended = false;
  return out;
}

// Stricter than == for zeros, where the sign must match, and looser for NaN: two NaNs count as the
// same whatever their sign or payload.
bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

enum class KnotKind { Unsorted, Repeated, NonDecreasing, Increasing, Decreasing, WithInfinities };

std::vector<double> randomKnots(std::mt19937_64& rng, int m, KnotKind kind) {
  // Both bounds are included. Taking the remainder of the generator's output directly, rather than
  // using a standard distribution, gives the same tables with every standard library, since the
  // standard fixes the output of mt19937_64 but not that of the distributions.
  auto uniform = [&](int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  std::vector<double> t(static_cast<std::size_t>(m));
  switch (kind) {
    case KnotKind::Unsorted:
      // Eighths are exact in binary, so knots and comparisons carry no rounding.
      for (double& v : t) v = uniform(-1000, 1000) / 8.0;
      break;
    case KnotKind::Repeated:
      // Just five possible values in random order: many knots are equal, but the table is
      // generally not sorted.
      for (double& v : t) v = uniform(0, 4);
      break;
    case KnotKind::NonDecreasing: {
      double v = uniform(-20, 20);
      for (double& k : t) {
        // Advances about one time in three and otherwise repeats the last knot, which produces
        // runs of equal knots.
        if (uniform(0, 2) == 0) v += uniform(1, 5) * 0.5;
        k = v;
      }
      break;
    }
    case KnotKind::Increasing: {
      double v = uniform(-20, 20);
      for (double& k : t) {
        // The step is at least 0.25, so no two knots are equal.
        v += uniform(1, 7) * 0.25;
        k = v;
      }
      break;
    }
    case KnotKind::Decreasing: {
      double v = uniform(-20, 20);
      for (double& k : t) {
        // The step may be 0, so a decreasing table can hold equal neighbours.
        v -= uniform(0, 3);
        k = v;
      }
      break;
    }
    case KnotKind::WithInfinities:
      for (double& v : t) {
        const int r = uniform(0, 9);
        // About a tenth of the knots are -inf and a tenth +inf, at random places, so these tables
        // are not sorted either.
        v = r == 0 ? -kInf : r == 1 ? kInf : uniform(-6, 6);
      }
      break;
  }
  return t;
}

// Three draws in eight hit a knot exactly, where <= and < make a difference; two in eight lie far
// outside on either side; the rest spread from one below the smallest finite knot to one above the
// largest. If the table holds NaN or infinite knots, the first kind can return them.
double randomX(std::mt19937_64& rng, const std::vector<double>& t) {
  const std::uint64_t r = rng() % 8;
  if (r < 3) return t[rng() % t.size()];  // exactly a knot time
  if (r == 3) return -1e9;
  if (r == 4) return 1e9;
  double lo = kInf;
  double hi = -kInf;
  for (double v : t) {
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Without a finite knot, lo and hi keep their starting infinities and the formula below would
  // yield NaN.
  if (!(lo <= hi)) return 0.5;
  const double u = static_cast<double>(rng() % 100001) / 100000.0;
  // With finite knots from 0 to 10, u = 0.5 gives -1 + 0.5 * 12 = 5; u = 0 and u = 1 give -1 and
  // 11, so clamping is exercised too.
  return lo - 1.0 + u * (hi - lo + 2.0);
}

bool nonDecreasing(const std::vector<double>& t) {
  for (std::size_t k = 1; k < t.size(); ++k) {
    // Written as a negated <= so that a NaN on either side also makes the table count as not
    // ordered.
    if (!(t[k - 1] <= t[k])) return false;
  }
  return true;
}

// For non-decreasing knots: the largest index below m with t(i) <= xc.
int documentedInterval(const std::vector<double>& t, double xc) {
  const int m = static_cast<int>(t.size());
  // Remains 1 when no knot is <= xc, and also for a NaN xc.
  int best = 1;
  for (int i = 1; i <= m - 1; ++i) {
    // The scan goes on after a match, so the last one wins: knots 0,1,1,2 at 1 match at 1, 2 and 3
    // and give 3. Stopping at m - 1 makes the last knot's own time fall into the last interval.
    if (t[static_cast<std::size_t>(i - 1)] <= xc) best = i;
  }
  return best;
}

TEST(RlinSearch, MatchesTheLiteralStepsOnRandomTables) {
  std::mt19937_64 rng(20240611);
  const KnotKind kinds[] = {KnotKind::Unsorted,   KnotKind::Repeated,   KnotKind::NonDecreasing,
                            KnotKind::Increasing, KnotKind::Decreasing, KnotKind::WithInfinities};
  for (int table = 0; table < kRandomTables; ++table) {
    const int m = 2 + static_cast<int>(rng() % 63);
    const KnotKind kind = kinds[rng() % 6];
    const std::vector<double> t = randomKnots(rng, m, kind);
    // Two copies of the same knots, one against each guard page, so that reads past either end of
    // the table fault.
    const GuardedArray before(t, false);
    const GuardedArray after(t, true);
    for (int probe = 0; probe < 6; ++probe) {
      const double x = randomX(rng, t);
      const LiteralOutcome lit = literalInterval(x, t);
      // These tables hold no NaN, so the literal search must end; otherwise its interval would be
      // no reference for the comparisons below.
      ASSERT_TRUE(lit.ended) << "m=" << m << " x=" << x << " t=" << show(t);
      ASSERT_GE(lit.lowestRead, 1);
      ASSERT_LE(lit.highestRead, m);
      for (const GuardedArray* g : {&before, &after}) {
        const RlinPoint p = rlinLocate(x, g->data(), m);
        ASSERT_EQ(p.interval, lit.interval) << "m=" << m << " x=" << x << " t=" << show(t);
        ASSERT_TRUE(sameDouble(p.xc, lit.xc)) << "m=" << m << " x=" << x << " t=" << show(t);
      }
      // The direct definition holds for sorted knots alone. On other tables the answer depends on
      // the path of the halving search, and the literal steps are the one reference.
      if (nonDecreasing(t)) {
        ASSERT_EQ(lit.interval, documentedInterval(t, lit.xc))
            << "m=" << m << " x=" << x << " t=" << show(t);
      }
    }
  }
}

TEST(RlinSearch, ReturnsInsideTheTableWithNotANumberKnotsOrTime) {
  std::mt19937_64 rng(777);
  for (int table = 0; table < kRandomTables; ++table) {
    const int m = 2 + static_cast<int>(rng() % 63);
    std::vector<double> t = randomKnots(rng, m, rng() % 2 ? KnotKind::Unsorted
                                                           : KnotKind::NonDecreasing);
    const int nanKnots = static_cast<int>(rng() % 4);
    // Draws may hit the same knot twice, so a table gets at most three NaN knots, and about a
    // quarter of the tables get none.
    for (int k = 0; k < nanKnots; ++k) t[rng() % t.size()] = kNaN;
    std::vector<double> y(t.size());
    for (double& v : y) v = static_cast<double>(rng() % 361) - 180.0;
    const GuardedArray tBefore(t, false);
    const GuardedArray tAfter(t, true);
    const GuardedArray yBefore(y, false);
    const GuardedArray yAfter(y, true);
    for (int probe = 0; probe < 4; ++probe) {
      // Makes sure NaN takes part in every probe: the first one uses a NaN time, and so do the
      // others when the table has no NaN knot.
      const double x = (probe == 0 || nanKnots == 0) ? kNaN : randomX(rng, t);
      const LiteralOutcome lit = literalInterval(x, t);
      ASSERT_GE(lit.lowestRead, 1);
      ASSERT_LE(lit.highestRead, m);
      for (const auto& [tg, yg] : {std::pair{&tBefore, &yBefore}, std::pair{&tAfter, &yAfter}}) {
        const RlinPoint p = rlinLocate(x, tg->data(), m);
        // Required even where the literal steps would run for ever: the function must still
        // return, with an interval whose two knots both exist.
        ASSERT_GE(p.interval, 1) << "m=" << m << " x=" << x << " t=" << show(t);
        ASSERT_LE(p.interval, m - 1) << "m=" << m << " x=" << x << " t=" << show(t);
        // Where the steps come to an end, the result is theirs.
        if (lit.ended) {
          ASSERT_EQ(p.interval, lit.interval) << "m=" << m << " x=" << x << " t=" << show(t);
        }
        // Both modes return (the value itself is open).
        (void)rlin(x, tg->data(), yg->data(), m);
        (void)rlin(x, tg->data(), yg->data(), -m);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Values on random tables against the value steps written out.

double literalValue(double xc, int i, const std::vector<double>& t, const std::vector<double>& y,
                    bool heading) {
  // Interval i counts from 1 while the vectors count from 0, so its ends sit at i - 1 and i.
  const double t1 = t[static_cast<std::size_t>(i - 1)];
  const double t2 = t[static_cast<std::size_t>(i)];
  const double y1 = y[static_cast<std::size_t>(i - 1)];
  double y2 = y[static_cast<std::size_t>(i)];
  double r;
  // Tested before the division, which would be 0/0 here. It also skips the seam correction, as
  // nothing is interpolated.
  if (t1 == t2) {
    r = y2;  // zero-length interval: the later sample
  } else {
    if (heading) {
      // The two limits differ on purpose: +180 stays and -180 is lifted, so a half turn always
      // runs upwards. With values from -180 to 180 at most one of the two lines applies: 340
      // becomes -20, which the second leaves alone.
      if (y2 - y1 > 180) y2 = y2 - 360;
      if (y2 - y1 <= -180) y2 = y2 + 360;
    }
    const double f = (xc - t1) / (t2 - t1);
    // The caller compares results exactly, so the form of this expression matters: an
    // algebraically equal one, such as y1 * (1 - f) + y2 * f, could differ in the last bit.
    r = y1 + f * (y2 - y1);
  }
  if (heading) {
    // Brings a result such as 190 back to -170. Both tests are strict, so -180 and 180 themselves
    // are kept as they are.
    if (r < -180) r = r + 360;
    if (r > 180) r = r - 360;
  }
  return r;
}

TEST(RlinValuesOnRandomTables, FollowTheValueStepsInBothModes) {
  std::mt19937_64 rng(4242);
  for (int table = 0; table < kRandomTables; ++table) {
    const int m = 2 + static_cast<int>(rng() % 63);
    // Both kinds are sorted, which documentedInterval needs to be a valid reference.
    const std::vector<double> t =
        randomKnots(rng, m, rng() % 2 ? KnotKind::Increasing : KnotKind::NonDecreasing);
    std::vector<double> y(t.size());
    // Headings from -180 to 180 in steps of 0.005. The range check on the heading result further
    // down relies on these limits.
    for (double& v : y) v = static_cast<double>(static_cast<int>(rng() % 72001) - 36000) / 200.0;
    for (int probe = 0; probe < 4; ++probe) {
      const double x = randomX(rng, t);
      const int i = documentedInterval(t, std::min(std::max(x, t.front()), t.back()));
      const double xc = std::min(std::max(x, t.front()), t.back());
      const double plain = rlin(x, t.data(), y.data(), m);
      const double heading = rlin(x, t.data(), y.data(), -m);
      ASSERT_TRUE(sameDouble(plain, literalValue(xc, i, t, y, false)))
          << "x=" << x << " t=" << show(t) << " y=" << show(y);
      ASSERT_TRUE(sameDouble(heading, literalValue(xc, i, t, y, true)))
          << "x=" << x << " t=" << show(t) << " y=" << show(y);
      ASSERT_GE(heading, -180.0);
      ASSERT_LE(heading, 180.0);
    }
  }
}

TEST(RlinModes, PositiveAndNegativeCountsChooseTheSameInterval) {
  // Values that never meet the seam give the same result in both modes, so
  // any difference would come from the interval choice.
  std::mt19937_64 rng(99);
  for (int table = 0; table < kRandomTables / 4; ++table) {
    const int m = 2 + static_cast<int>(rng() % 63);
    const std::vector<double> t = randomKnots(rng, m, KnotKind::NonDecreasing);
    std::vector<double> y(t.size());
    // Values from -80 to 80 differ by at most 160, below the 180 at which a seam correction would
    // set in.
    for (double& v : y) v = static_cast<double>(static_cast<int>(rng() % 161) - 80);
    for (int probe = 0; probe < 4; ++probe) {
      const double x = randomX(rng, t);
      ASSERT_TRUE(sameDouble(rlin(x, t.data(), y.data(), m), rlin(x, t.data(), y.data(), -m)))
          << "x=" << x << " t=" << show(t) << " y=" << show(y);
    }
  }
}

TEST(RlinModes, SeamValuesDifferOnlyInTheHeadingSteps) {
  const std::vector<double> t{0, 1, 2, 3, 4, 5};
  const std::vector<double> y{150, 170, -170, -150, 170, 150};
  struct Probe {
    double x;
    double plain;
    double heading;
  };
  // At 3.5 the values run from -150 to 170. Plain mode gives their mean, 10; heading mode lowers
  // 170 to -190 and gives -150 + 0.5 * -40 = -170. The last two probes lie in intervals that do
  // not cross the seam, so both modes agree.
  const Probe probes[] = {{1.5, 0.0, 180.0}, {1.25, 85.0, 175.0}, {3.5, 10.0, -170.0},
                          {3.25, -70.0, -160.0}, {0.5, 160.0, 160.0}, {4.5, 160.0, 160.0}};
  for (const Probe& p : probes) {
    EXPECT_DOUBLE_EQ(rlin(p.x, t.data(), y.data(), 6), p.plain) << p.x;
    EXPECT_DOUBLE_EQ(rlin(p.x, t.data(), y.data(), -6), p.heading) << p.x;
  }
}

TEST(RlinNotANumber, TimeThatIsNotANumberReturns) {
  const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> y{0, 1, 2, 3, 4, 5, 6, 7};
  // Uses the first m entries of the same arrays. Sizes 2 and 3 cover the tables too short for
  // halving, 4 to 8 the search itself, where a NaN time matches no interval.
  for (int m = 2; m <= 8; ++m) {
    const RlinPoint p = rlinLocate(kNaN, t.data(), m);
    EXPECT_GE(p.interval, 1) << m;
    EXPECT_LE(p.interval, m - 1) << m;
    EXPECT_TRUE(std::isnan(p.xc)) << m;
    EXPECT_TRUE(std::isnan(rlin(kNaN, t.data(), y.data(), m))) << m;
  }
}

// Where two NaNs of different signs meet, the result keeps the same one in
// every build: the sign decides whether "NaN" or "-NaN" is written.
TEST(RlinNaN, TwoNaNsMeetTheSameWayInEveryBuild) {
  const double plusNaN = std::numeric_limits<double>::quiet_NaN();
  // Negation flips the sign bit of a NaN, which std::isnan cannot show; hence the std::signbit
  // checks below.
  const double minusNaN = -plusNaN;
  const std::vector<double> t{0.0, 1.0};
  // The two values carry opposite signs, so the sign of the result reveals which operand's NaN
  // came through.
  const std::vector<double> y{plusNaN, minusNaN};
  // A NaN time makes the fraction NaN too: plain mode keeps the value
  // difference's NaN, heading mode the fraction's.
  EXPECT_TRUE(std::signbit(rlin(plusNaN, t.data(), y.data(), 2)));
  // The time was given as the positive NaN, so a clear sign bit here means that the fraction's NaN
  // prevailed.
  EXPECT_FALSE(std::signbit(rlin(plusNaN, t.data(), y.data(), -2)));
  // After the seam correction upwards, heading mode keeps the difference's.
  const std::vector<double> seam{100.0, minusNaN};
  EXPECT_TRUE(std::isnan(rlin(plusNaN, t.data(), seam.data(), -2)));
  // With a number as the fraction, the step's NaN comes before y1's.
  EXPECT_TRUE(std::signbit(rlin(0.5, t.data(), y.data(), 2)));
  EXPECT_TRUE(std::signbit(rlin(0.5, t.data(), y.data(), -2)));
}

}  // namespace
