#include "drape/rlin.hpp"

#include <cstdlib>

#include "drape/nan_order.hpp"

namespace navsplice::drape {
namespace {

// The halving search over knots 1..m (m >= 4); knot k is t[k - 1].
int halvingSearch(double xc, const double* t, int m) {
  int i = m / 2;
  int s = i;
  for (;;) {
    s /= 2;
    if (s < 1) s = 1;
    if (i <= 1 || i >= m - 1) return i;
    if (t[i - 1] <= xc && xc < t[i]) return i;
    bool lowered = xc < t[i - 1];
    if (lowered) i -= s;
    bool raised = xc >= t[i];
    if (raised) i += s;
    // With a NaN among the comparisons neither step may apply, and then no
    // later iteration would change anything: the search ends here.
    if (!lowered && !raised) return i;
  }
}

}  // namespace

RlinPoint rlinLocate(double x, const double* t, int m) {
  double xc = x;
  if (xc < t[0]) xc = t[0];
  if (xc > t[m - 1]) xc = t[m - 1];
  int interval = 1;
  if (m == 3) {
    interval = xc >= t[1] ? 2 : 1;
  } else if (m >= 4) {
    interval = halvingSearch(xc, t, m);
  }
  return {xc, interval};
}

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
