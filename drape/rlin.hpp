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

// The mode of a channel: heading mode for the heading, plain for the others.
inline RlinMode rlinModeOf(Channel c) {
  return c == Channel::Heading ? RlinMode::Heading : RlinMode::Plain;
}

}  // namespace navsplice::drape
