#include "drape/rlin.hpp"

#include <cstdlib>

#include "drape/nan_order.hpp"

namespace navsplice::drape {
namespace {

// The halving search over knots 1..m (m >= 4); knot k is t[k - 1].
int halvingSearch(double xc, const double* t, int m) {
  return rlinHalvingSearch(
      m, [=](int k) { return t[k - 1] <= xc; }, [=](int k) { return xc < t[k - 1]; });
}

}  // namespace

RlinPoint rlinLocate(double x, const double* t, int m) {
  const double xc = rlinClamp(x, t, m);
  int interval = 1;
  if (m == 3) {
    interval = xc >= t[1] ? 2 : 1;
  } else if (m >= 4) {
    interval = halvingSearch(xc, t, m);
  }
  return {xc, interval};
}

// For knots in order and xc a number, knot k is <= xc exactly when k <= b,
// and above xc exactly when k > b: the search run on integers.
//
// What it returns is min(b, m - 1), which is what RlinCursor uses. Proof,
// for m >= 4 and 1 <= b <= m (b >= 1 because the clamped xc >= t(1)). In
// ranks, the iteration at i (the interval t(i)..t(i+1)) ends at i == b,
// steps down by s when i > b and then back up by s when that landed below
// b, and steps up by s when i < b (no NaN: one of the steps always applies,
// and the early end never happens).
//  1. Steps down never end below b: one that would is undone in the same
//     iteration. Steps up start below b. So i starts at m/2 >= 2, every
//     step up starts at i < b and ends above i, every step down ends at
//     >= b >= 1: i <= 1 happens only as i == b == 1.
//  2. The steps are s_k = max(1, floor(m / 2^(k+1))) in iteration k = 1,
//     2, ... (floor(floor(m / 2^j) / 2) = floor(m / 2^(j+1))), and i rises
//     by at most s_k in iteration k. While s_k >= 2, none of s_1..s_k is
//     held at 1, so after a step up in iteration k
//       i <= floor(m/2) + s_1 + ... + s_k = sum_{j=1..k+1} floor(m / 2^j)
//         <= m - m / 2^(k+1) <= m - s_k <= m - 2:
//     the return at i >= m - 1 is not reached. Once s_k == 1, a step up
//     starts at i < b and i <= m - 2 (the iteration did not return) and ends
//     at i + 1 <= min(b, m - 1): it reaches m - 1 only when b >= m - 1.
//     So i >= m - 1 happens only as i == m - 1 <= b.
//  3. Once s == 1 every iteration moves i one place towards b (a step down
//     from i > b ends at i - 1 >= b and stays), so the search ends, and by
//     1 and 2 it ends at i == b (2 <= b <= m - 2), at i == 1 == b, or at
//     i == m - 1 with b >= m - 1: in every case at min(b, m - 1).
// The unit tests check both this function against rlinLocate and the
// formula against this function for every b and every m from 4 to a few
// thousand, and for the largest tracks.
int rlinIntervalOfRank(int b, int m) {
  return rlinHalvingSearch(
      m, [=](int k) { return k <= b; }, [=](int k) { return k > b; });
}

namespace {

// t(k-1) <= t(k) fails whenever either is a NaN; the first knot is checked
// on its own for m == 1. No early exit: one pass over the knots.
bool inOrder(const double* t, int m) {
  bool ordered = m < 1 || t[0] == t[0];
  for (int k = 1; k < m; ++k) ordered &= t[k - 1] <= t[k];
  return ordered;
}

}  // namespace

RlinKnots::RlinKnots(const double* t, int m) : t_(t), m_(m), ordered_(inOrder(t, m)) {}

double rlinValue(const RlinPoint& point, const double* t, const double* y, RlinMode mode) {
  const bool headingMode = mode == RlinMode::Heading;
  const int i = point.interval;
  const double y1 = y[i - 1];
  double y2 = y[i];
  const double t1 = t[i - 1];
  const double t2 = t[i];
  double r;
  if (t2 - t1 == 0.0) {
    // A zero-length interval (equal last knot times): the later sample, as
    // equal inner knot times give it, instead of 0/0.
    r = y[i];
  } else {
    bool raisedAcrossSeam = false;
    if (headingMode) {
      if (y2 - y1 > 180.0) y2 = y2 - 360.0;
      if (y2 - y1 <= -180.0) {
        y2 = y2 + 360.0;
        raisedAcrossSeam = true;
      }
    }
    const double f = (point.xc - t1) / (t2 - t1);
    const double d = y2 - y1;
    // r = y1 + f * (y2 - y1); where two NaNs meet, the one kept is the one
    // the program has always kept.
    const double step = headingMode && !raisedAcrossSeam ? productKeepingFirstNaN(f, d)
                                                         : productKeepingFirstNaN(d, f);
    r = sumKeepingFirstNaN(step, y1);
  }
  return headingMode ? foldHeading(r) : r;
}

double rlin(double x, const double* t, const double* y, int n) {
  return rlinValue(rlinLocate(x, t, std::abs(n)), t, y, n < 0 ? RlinMode::Heading : RlinMode::Plain);
}

}  // namespace navsplice::drape
