#pragma once

namespace navsplice::drape {

// One call of the first-order recursive low-pass filter (bilinear form of
// 1 / (1 + tau s) at spacing dt): y becomes a copy of x (n samples, indexed
// from 0), then npass passes run over y, forward from the first sample when
// dir == 1, backward from the last otherwise. The first sample of a pass
// keeps its value. x may be y. The caller guarantees tau > 0 and dt > 0;
// a tau so small that dt / (2 tau) overflows gives y = x, the filter's
// limit for a vanishing time constant.
void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir);

}  // namespace navsplice::drape
