#include "drape/rc.hpp"

#include <cmath>

#include "drape/nan_order.hpp"

namespace navsplice::drape {

void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir) {
  const double g = dt / (2.0 * tau);
  const double a = (1.0 - g) / (1.0 + g);
  const double b = g / (1.0 + g);
  for (int k = 0; k < n; ++k) y[k] = x[k];
  if (n <= 0) return;
  // A time constant so small that dt / (2 tau) overflows leaves a and b
  // NaN. As g grows, a tends to -1 and b to 1, and the recursion
  // y(k) = -y(k-1) + x(k) + x(k-1) started on y(first) = x(first) gives
  // y = x: the filter's limit for a vanishing time constant.
  if (std::isinf(g)) return;
  const int first = dir == 1 ? 0 : n - 1;
  const int last = dir == 1 ? n - 1 : 0;
  const int step = dir == 1 ? 1 : -1;
  for (int pass = 0; pass < npass; ++pass) {
    double p = y[first];  // previous output
    double q = y[first];  // previous input
    for (int k = first; k != last;) {
      k += step;
      const double u = y[k];
      // v = a * p + b * (q + u): inputs summed first, then weighted.
      const double v = sumKeepingFirstNaN(a * p, b * sumKeepingFirstNaN(q, u));
      y[k] = v;
      p = v;
      q = u;
    }
  }
}

}  // namespace navsplice::drape
