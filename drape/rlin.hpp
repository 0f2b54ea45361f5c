#pragma once
#include "navsplice/track.hpp"

namespace navsplice::drape {

// Linear interpolation in a table of m = |n| samples (times t, values y,
// both indexed from 0 here for the knots numbered 1 to m), at time x held
// inside [t(1), t(m)]. A negative n selects heading mode: the later knot is
// moved across the +-180 seam along the shorter arc and the result is
// folded back into -180..180. The caller guarantees m >= 2.
double rlin(double x, const double* t, const double* y, int n);

// The interval choice of rlin, kept apart so that several channels sampled
// at the same times can share one search: rlin(x, t, y, n) equals
// rlinValue(rlinLocate(x, t, |n|), t, y, n < 0 ? RlinMode::Heading : RlinMode::Plain).
struct RlinPoint {
  double xc;     // x held inside the knot times
  int interval;  // 1-based: the stretch from knot `interval` to the next
};
RlinPoint rlinLocate(double x, const double* t, int m);
enum class RlinMode { Plain, Heading };
double rlinValue(const RlinPoint& point, const double* t, const double* y, RlinMode mode);

// The time rlinLocate interpolates at: x held inside [t(1), t(m)] by two
// plain comparisons (a time that is not a number stays one; so does any
// time when t(1) or t(m) is not a number).
inline double rlinClamp(double x, const double* t, int m) {
  double xc = x;
  if (xc < t[0]) xc = t[0];
  if (xc > t[m - 1]) xc = t[m - 1];
  return xc;
}

// The halving search of rlinLocate over knots 1..m (m >= 4), written once
// for two ways of comparing: knotAtOrBelow(k) must say `t(k) <= xc` and
// knotAbove(k) `xc < t(k)`, where knot k is t[k - 1]. rlinLocate compares
// doubles; rlinIntervalOfRank compares ranks.
template <class KnotAtOrBelow, class KnotAbove>
int rlinHalvingSearch(int m, KnotAtOrBelow knotAtOrBelow, KnotAbove knotAbove) {
  int i = m / 2;
  int s = i;
  for (;;) {
    s /= 2;
    if (s < 1) s = 1;
    if (i <= 1 || i >= m - 1) return i;
    if (knotAtOrBelow(i) && knotAbove(i + 1)) return i;  // t(i) <= xc < t(i+1)
    bool lowered = knotAbove(i);  // xc < t(i)
    if (lowered) i -= s;
    bool raised = knotAtOrBelow(i + 1);  // xc >= t(i+1), the i just stepped to
    if (raised) i += s;
    // With a NaN among the comparisons neither step may apply, and then no
    // later iteration would change anything: the search ends here.
    if (!lowered && !raised) return i;
  }
}

// The same search on the rank alone. For knots in order (t(k-1) <= t(k) for
// every k) and a clamped time xc that is a number, let b be the number of
// knots <= xc; then t(k) <= xc exactly when k <= b and xc < t(k) exactly
// when k > b, so every comparison of the search, and its answer, follows
// from b and m: rlinLocate(x, t, m).interval == rlinIntervalOfRank(b, m)
// (m >= 4).
int rlinIntervalOfRank(int b, int m);
// Its answer without the search: min(b, m - 1) (proof at rlinIntervalOfRank
// in rlin.cpp), for m >= 4 and 1 <= b <= m.
inline int rlinIntervalAtRank(int b, int m) { return b < m - 1 ? b : m - 1; }

// Knot times t(1..m) with their order found once, in O(m): ordered() is
// true when t(k-1) <= t(k) for every k and no knot is a NaN (infinities are
// allowed). The times are not copied: they must outlive the table.
class RlinKnots {
 public:
  RlinKnots(const double* t, int m);
  const double* times() const { return t_; }
  int size() const { return m_; }
  bool ordered() const { return ordered_; }

 private:
  const double* t_;
  int m_;
  bool ordered_;
};

// rlinLocate for a stream of times that mostly move a little at a time:
// locate(x) returns exactly rlinLocate(x, knots.times(), knots.size()) (the
// same xc bits, the same interval), for any knots and any x. When the knots
// are in order, m >= 4 and the clamped time is a number, it finds the rank b
// of the clamped time (the number of knots <= it) by galloping from the rank
// of the previous call (1, 2, 4, ... knots forward or backward, then halving
// the bracket) and answers from b; otherwise it calls rlinLocate. A cursor
// keeps its own position: use one per thread.
class RlinCursor {
 public:
  explicit RlinCursor(const RlinKnots& knots)
      : t_(knots.times()), m_(knots.size()), galloping_(knots.ordered() && knots.size() >= 4) {}
  RlinPoint locate(double x) {
    if (!galloping_) return rlinLocate(x, t_, m_);
    const double xc = rlinClamp(x, t_, m_);
    if (xc != xc) return rlinLocate(x, t_, m_);
    rank_ = rankFrom(rank_, xc);
    return {xc, rlinIntervalAtRank(rank_, m_)};
  }

 private:
  // The number of knots <= xc (xc a number, the knots in order), searched
  // from `last`, the rank of an earlier time.
  int rankFrom(int last, double xc) const {
    const double* t = t_;
    const int m = m_;
    // Invariant of the halving below: lo < b <= hi, where lo = -1 and hi = m
    // stand for knots that need no comparison.
    int lo;
    int hi;
    if (last < m && t[last] <= xc) {
      // Forward: b > last.
      lo = last;
      int step = 1;
      for (;;) {
        if (step >= m - lo) {
          hi = m;
          break;
        }
        hi = lo + step;
        if (!(t[hi] <= xc)) break;
        lo = hi;
        step *= 2;
      }
    } else {
      // Backward: b <= last.
      hi = last;
      int step = 1;
      for (;;) {
        if (step > hi) {
          lo = -1;
          break;
        }
        lo = hi - step;
        if (t[lo] <= xc) break;
        hi = lo;
        step *= 2;
      }
    }
    // Halving without a branch on the comparison: lo < b <= lo + n.
    int n = hi - lo;
    while (n > 1) {
      const int half = n / 2;
      lo = t[lo + half] <= xc ? lo + half : lo;
      n -= half;
    }
    return lo + 1;
  }

  const double* t_;
  int m_;
  bool galloping_;
  int rank_ = 0;
};

// The mode of a channel: heading mode for the heading, plain for the others.
inline RlinMode rlinModeOf(Channel c) {
  return c == Channel::Heading ? RlinMode::Heading : RlinMode::Plain;
}

}  // namespace navsplice::drape
