// Tests of rc: the worked examples, the cases that must leave samples alone,
// direction codes, constant series, and bit-exact agreement with the filter
// steps written out with samples numbered from 1.
#include "drape/rc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using navsplice::drape::rc;

// runRc fills the whole output buffer with this value, not just the guard element, so a sample
// that rc leaves unwritten also shows up as a wrong result.
constexpr double kSentinel = -12345.678;

// Seventeen significant digits tell any two different finite doubles apart, so equal texts mean
// equal values. Unlike ==, the text also separates -0 from 0. The vanishing time constant tests
// rely on this and compare texts instead of numbers.
std::string show(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t k = 0; k < v.size(); ++k) s << (k ? " " : "") << v[k];
  return s.str();
}

// Calls rc on a copy of x; the output buffer has one guard element past n.
std::vector<double> runRc(const std::vector<double>& x, double tau, double dt, int npass,
                          int dir) {
  const int n = static_cast<int>(x.size());
  std::vector<double> y(x.size() + 1, kSentinel);
  rc(n, x.data(), y.data(), tau, dt, npass, dir);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. The
  // samples are still returned after a failure, without the guard.
  EXPECT_EQ(y.back(), kSentinel) << "rc wrote past sample n";
  y.pop_back();
  return y;
}

// The filter steps written out: samples numbered 1..n (element 0 unused).
std::vector<double> literalRc(const std::vector<double>& input, double tau, double dt, int npass,
                              int dir) {
  const int n = static_cast<int>(input.size());
  std::vector<double> x(static_cast<std::size_t>(n) + 1);
  std::vector<double> y(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n; ++k) x[static_cast<std::size_t>(k)] = input[static_cast<std::size_t>(k - 1)];
  auto at = [](std::vector<double>& v, int k) -> double& { return v[static_cast<std::size_t>(k)]; };

  // The coefficients satisfy a + 2b = 1, which is why a constant series passes through. With dt =
  // 1, tau 0.5 gives g = 1, a = 0, b = 0.5, the mean of two neighbouring inputs; tau 1.5 gives g =
  // 1/3, a = 0.5, b = 0.25. When tau is below dt / 2, g exceeds 1 and a turns negative.
  const double g = dt / (2 * tau);
  const double a = (1 - g) / (1 + g);
  const double b = g / (1 + g);
  // The passes below work in place on this copy, so zero or negative npass returns the input as it
  // is.
  for (int k = 1; k <= n; ++k) at(y, k) = at(x, k);
  int first;
  int last;
  int step;
  if (dir == 1) {
    first = 1;
    last = n;
    step = 1;
  } else {
    first = n;
    last = 1;
    step = -1;
  }
  for (int pass = 1; pass <= npass; ++pass) {
    if (n <= 0) break;
    // p is the previous output and q the previous input. Both start from the first sample visited,
    // which is itself never rewritten, so each pass leaves its starting sample unchanged.
    double p = at(y, first);
    double q = at(y, first);
    // The loop below tests for the end only after a step, so with a single sample it would start
    // beyond last and run out of the array.
    if (n <= 1) continue;
    // Testing for the end at the bottom lets one loop serve both directions; it needs at least two
    // samples.
    for (int k = first + step;; k += step) {
      // The input must be read before y is overwritten: the next step needs this sample's input as
      // q, not its new output.
      const double u = at(y, k);
      // The grouping matters because results are compared exactly: a * p + b * q + b * u can round
      // differently. For {0, 4, 4, 4} forward with a = 0.5 and b = 0.25 the steps give 0.25 * 4 =
      // 1, then 0.5 + 0.25 * 8 = 2.5, then 1.25 + 2 = 3.25.
      const double v = a * p + b * (q + u);
      at(y, k) = v;
      p = v;
      q = u;
      if (k == last) break;
    }
  }
  // Drops the unused element 0; for empty input that leaves an empty vector.
  return std::vector<double>(y.begin() + 1, y.end());
}

// NaNs must stand at the same positions, but any NaN matches any other, and +0.0 matches -0.0. A
// test that cares about the sign of a NaN or a zero has to check it separately, as the NaN test
// does with signbit.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::isnan(a[k]) ? !std::isnan(b[k]) : a[k] != b[k]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Worked examples.

struct ExampleCase {
  const char* what;
  std::vector<double> x;
  // In units of the sample interval, since the test passes dt = 1.0.
  double tau;
  int npass;
  int dir;
  std::vector<double> expected;
  double tolerance;  // 0: exact
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ExampleCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.what; }

class RcExamples : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(RcExamples, GiveTheWorkedResult) {
  const ExampleCase& c = GetParam();
  const std::vector<double> y = runRc(c.x, c.tau, 1.0, c.npass, c.dir);
  // Fatal, because the loop indexes c.expected by the positions of y.
  ASSERT_EQ(y.size(), c.expected.size()) << c.what;
  for (std::size_t k = 0; k < y.size(); ++k) {
    if (c.tolerance == 0) {
      EXPECT_EQ(y[k], c.expected[k]) << c.what << " sample " << k + 1 << ": " << show(y);
    } else {
      EXPECT_NEAR(y[k], c.expected[k], c.tolerance) << c.what << " sample " << k + 1 << ": "
                                                    << show(y);
    }
  }
  // Every example also follows the steps exactly.
  EXPECT_TRUE(sameBits(y, literalRc(c.x, c.tau, 1.0, c.npass, c.dir))) << c.what << ": " << show(y);
}

const std::vector<double> kStep{0, 4, 4, 4};

// Cases with tau 0.5 use coefficients 0 and 0.5 and are exact; with tau 1.5, g = 1/3 is already
// rounded, hence the tolerance. The backward case starts from 3.25: 0.5 * 3.25 + 0.25 * (3.25 +
// 2.5) = 3.0625, then 2.40625, then 1.453125.
INSTANTIATE_TEST_SUITE_P(
    Cases, RcExamples,
    ::testing::Values(
        ExampleCase{"tau 0.5 forward", kStep, 0.5, 1, 1, {0, 2, 4, 4}, 0},
        ExampleCase{"tau 0.5 backward", kStep, 0.5, 1, -1, {2, 4, 4, 4}, 0},
        ExampleCase{"tau 0.5 direction 0 runs backward", kStep, 0.5, 1, 0, {2, 4, 4, 4}, 0},
        ExampleCase{"tau 0.5 direction 2 runs backward", kStep, 0.5, 1, 2, {2, 4, 4, 4}, 0},
        ExampleCase{"tau 0.5 direction -7 runs backward", kStep, 0.5, 1, -7, {2, 4, 4, 4}, 0},
        ExampleCase{"tau 1.5 forward", kStep, 1.5, 1, 1, {0, 1, 2.5, 3.25}, 1e-12},
        ExampleCase{"tau 1.5 backward over the forward result", {0, 1, 2.5, 3.25}, 1.5, 1, -1,
                    {1.453125, 2.40625, 3.0625, 3.25}, 1e-12},
        ExampleCase{"tau 1.5 two forward passes", kStep, 1.5, 2, 1, {0, 0.25, 1, 1.9375}, 1e-12},
        ExampleCase{"n = 1 forward", {7.5}, 1.5, 1, 1, {7.5}, 0},
        ExampleCase{"n = 1 backward", {7.5}, 1.5, 1, -1, {7.5}, 0},
        ExampleCase{"n = 1 three passes", {-2.25}, 0.5, 3, 1, {-2.25}, 0},
        ExampleCase{"n = 1 no pass", {3.0}, 100, 0, -1, {3.0}, 0},
        ExampleCase{"no pass copies", {1, -2, 3.5, 8, 1e300}, 3, 0, 1, {1, -2, 3.5, 8, 1e300}, 0},
        ExampleCase{"negative pass count copies", {1, -2, 3.5}, 3, -2, -1, {1, -2, 3.5}, 0},
        ExampleCase{"two samples forward", {0, 4}, 0.5, 1, 1, {0, 2}, 0},
        ExampleCase{"two samples backward", {0, 4}, 0.5, 1, -1, {2, 4}, 0}));

// ---------------------------------------------------------------------------

TEST(RcNothingToDo, CountZeroOrBelowLeavesTheOutputAlone) {
  // rc is called directly here because runRc takes n from the vector size and so cannot pass a
  // negative count.
  const std::vector<double> x{1, 2, 3};
  for (int n : {0, -1, -100}) {
    for (int dir : {1, -1}) {
      for (int npass : {0, 1, 3}) {
        std::vector<double> y{7, 8, 9};
        rc(n, x.data(), y.data(), 2.0, 1.0, npass, dir);
        EXPECT_EQ(y, (std::vector<double>{7, 8, 9})) << "n=" << n << " dir=" << dir;
      }
    }
  }
}

TEST(RcDirections, EveryCodeButOneRunsBackward) {
  std::mt19937_64 rng(5);
  std::vector<double> x(40);
  // The cast to int comes before the subtraction; in the generator's unsigned type, values below
  // 1000 would wrap to huge numbers.
  for (double& v : x) v = static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 16.0;
  for (double tau : {0.3, 0.5, 2.0, 50.0}) {
    for (int npass : {1, 2}) {
      const std::vector<double> backward = runRc(x, tau, 1.0, npass, -1);
      const std::vector<double> forward = runRc(x, tau, 1.0, npass, 1);
      // Shows that the two directions differ on this series; otherwise the matches with backward
      // below would prove nothing about the direction taken.
      EXPECT_FALSE(sameBits(backward, forward)) << tau;
      for (int dir : {0, 2, 3, -2, 1000}) {
        EXPECT_TRUE(sameBits(runRc(x, tau, 1.0, npass, dir), backward))
            << "dir=" << dir << " tau=" << tau;
      }
    }
  }
}

// Since a + 2b = 1, every step gives a * c + b * (c + c) = c apart from rounding. The tau values
// cover a negative a (0.25), a = 0 (0.5) and positive ones.
TEST(RcConstantSeries, PassUnchanged) {
  const std::vector<double> levels{0.0, 1.0, -47.125, 1.0e6, 0.1, -359.999};
  for (double c : levels) {
    for (int n : {2, 3, 17, 200}) {
      const std::vector<double> x(static_cast<std::size_t>(n), c);
      for (double tau : {0.25, 0.5, 0.75, 1.0, 3.0, 100.0}) {
        for (int dir : {1, -1}) {
          for (int npass : {1, 2, 4}) {
            const std::vector<double> y = runRc(x, tau, 1.0, npass, dir);
            for (std::size_t k = 0; k < y.size(); ++k) {
              // The tolerance is relative for large levels and absolute for those below 1: 1e-6
              // for 1.0e6, but 1e-12 for 0.1.
              ASSERT_NEAR(y[k], c, 1e-12 * std::max(1.0, std::fabs(c)))
                  << "c=" << c << " n=" << n << " tau=" << tau << " dir=" << dir
                  << " npass=" << npass << " k=" << k;
            }
          }
        }
      }
    }
  }
}

// A random walk with steps of at most 1 in thousandths, plus a jitter below 1e-4. The generator is
// taken by reference so that successive calls give different series.
std::vector<double> randomSeries(std::mt19937_64& rng, std::size_t n) {
  std::vector<double> x(n);
  double level = 0;
  for (double& v : x) {
    level += static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 1000.0;
    v = level + static_cast<double>(rng() % 1000) * 1e-7;
  }
  return x;
}

// Exact equality is right here: the starting sample is only copied, never computed, however many
// passes run.
TEST(RcEnds, StartingSampleOfAPassKeepsItsValue) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 2 + rng() % 100;
    const std::vector<double> x = randomSeries(rng, n);
    const double tau = 0.1 + static_cast<double>(rng() % 1000) / 10.0;
    for (int npass : {1, 2, 3}) {
      EXPECT_EQ(runRc(x, tau, 1.0, npass, 1).front(), x.front()) << "forward, tau=" << tau;
      EXPECT_EQ(runRc(x, tau, 1.0, npass, -1).back(), x.back()) << "backward, tau=" << tau;
    }
  }
}

TEST(RcEnds, ForwardThenBackwardKeepsTheForwardValueAtTheEnd) {
  std::mt19937_64 rng(12);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + rng() % 100;
    const std::vector<double> series = randomSeries(rng, n);
    const double tau = 0.1 + static_cast<double>(rng() % 2000) / 7.0;
    // The pair of calls of the smoothing step: forward into a work array,
    // backward from it into the series.
    std::vector<double> work(n);
    // Input of the first call and output of the second, so the original series is kept apart for
    // the comparisons.
    std::vector<double> smoothed = series;
    rc(static_cast<int>(n), smoothed.data(), work.data(), tau, 1.0, 1, 1);
    const std::vector<double> forward = work;
    rc(static_cast<int>(n), work.data(), smoothed.data(), tau, 1.0, 1, -1);
    // The backward pass starts at the last sample and therefore leaves the forward value there.
    EXPECT_EQ(smoothed.back(), forward.back()) << "n=" << n << " tau=" << tau;
    EXPECT_EQ(forward.front(), series.front());
    EXPECT_TRUE(sameBits(smoothed, literalRc(literalRc(series, tau, 1.0, 1, 1), tau, 1.0, 1, -1)));
  }
}

TEST(RcArithmetic, MatchesTheWrittenOutStepsBitForBit) {
  std::mt19937_64 rng(13);
  // Combined with the dt values these reach both signs of a: tau 0.05 with dt 3 gives g = 30 and a
  // = -29/31, while tau 100 with dt 1 gives a close to 1.
  const double taus[] = {0.3, 0.5, 0.7, 1.0 / 3.0, 1.5, 3.0, 100.0, 12345.678, 0.05};
  const double dts[] = {1.0, 0.25, 3.0, 0.1};
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + rng() % 150;
    const std::vector<double> x = randomSeries(rng, n);
    const double tau = taus[rng() % std::size(taus)];
    const double dt = dts[rng() % std::size(dts)];
    // From 0 to 3, so the plain copy is covered as well.
    const int npass = static_cast<int>(rng() % 4);
    const int dir = rng() % 2 ? 1 : -1;
    const std::vector<double> y = runRc(x, tau, dt, npass, dir);
    ASSERT_TRUE(sameBits(y, literalRc(x, tau, dt, npass, dir)))
        << "n=" << n << " tau=" << tau << " dt=" << dt << " npass=" << npass << " dir=" << dir
        << "\n got " << show(y) << "\nwant " << show(literalRc(x, tau, dt, npass, dir));
  }
}

// Holds only if a pass carries nothing over: the second one must take its previous input and
// output afresh from the starting sample of the first one's result.
TEST(RcArithmetic, TwoPassesEqualTwoCallsOfOnePass) {
  std::mt19937_64 rng(14);
  for (int round = 0; round < 100; ++round) {
    const std::size_t n = 2 + rng() % 60;
    const std::vector<double> x = randomSeries(rng, n);
    const double tau = 0.2 + static_cast<double>(rng() % 500) / 10.0;
    for (int dir : {1, -1}) {
      EXPECT_TRUE(sameBits(runRc(x, tau, 1.0, 2, dir), runRc(runRc(x, tau, 1.0, 1, dir), tau, 1.0, 1, dir)))
          << "tau=" << tau << " dir=" << dir;
    }
  }
}

// Where the weighted previous output and the weighted inputs are both NaN,
// the previous output's NaN is kept in every build.
TEST(RcNaN, ThePreviousOutputsNaNIsKept) {
  const double plusNaN = std::numeric_limits<double>::quiet_NaN();
  // Sample 2 is reached with the previous output +NaN and the previous
  // input -NaN.
  const std::vector<double> x{plusNaN, -plusNaN, 0.0};
  const std::vector<double> y = runRc(x, 1.5, 1.0, 1, 1);
  EXPECT_TRUE(std::isnan(y[2]));
  // The sign is the only visible trace of which NaN survived. Floating-point rules leave open
  // which of two NaN operands an addition returns, so isnan alone would pass either way.
  EXPECT_FALSE(std::signbit(y[2]));
}

}  // namespace

// A time constant so small that dt / (2 tau) overflows: the filter's limit
// for a vanishing time constant, the output equal to the input. The
// smallest tau that keeps the coefficients finite still filters.
double smallestTauWithFiniteGain() {
  // Starts near the edge, about 2.8e-309, then walks one double at a time: up while the gain
  // overflows, down while the next smaller tau still gives a finite one. The 1.0 in the quotient
  // is dt, so the result holds only for calls with dt = 1.
  double tau = 0.5 / std::numeric_limits<double>::max();
  while (!std::isfinite(1.0 / (2.0 * tau))) tau = std::nextafter(tau, 1.0);
  while (std::isfinite(1.0 / (2.0 * std::nextafter(tau, 0.0)))) tau = std::nextafter(tau, 0.0);
  return tau;
}

TEST(RcVanishingTimeConstant, OverflowingGainGivesTheInput) {
  const std::vector<double> x{0.0, 4.0, 4.0, 4.0, -3.5, 1e6};
  const double edge = smallestTauWithFiniteGain();
  // The last value is the first tau on the overflowing side. The written-out steps cannot be the
  // reference for these, since an infinite g makes a = -inf / inf a NaN; the input itself is.
  for (double tau : {1e-310, std::numeric_limits<double>::denorm_min(), std::nextafter(edge, 0.0)}) {
    for (int dir : {1, -1}) {
      for (int npass : {1, 2}) {
        EXPECT_EQ(show(runRc(x, tau, 1.0, npass, dir)), show(x))
            << "tau=" << tau << " dir=" << dir << " npass=" << npass;
      }
    }
  }
  // On the edge the coefficients are finite: the written-out steps, whose
  // results are finite too.
  for (double tau : {edge, 2.3e-308}) {
    // With g this large, 1 + g rounds to g, so a is -1 and b is 1, and a step gives -p + (q + u):
    // for 0, 4, 4 that is 4, then -4 + 8 = 4.
    const std::vector<double> y = runRc(x, tau, 1.0, 1, 1);
    EXPECT_EQ(show(y), show(literalRc(x, tau, 1.0, 1, 1))) << "tau=" << tau;
    // Needed besides the text comparison, which would also hold if both sides were infinite or
    // NaN.
    for (double v : y) EXPECT_TRUE(std::isfinite(v)) << "tau=" << tau;
  }
}
