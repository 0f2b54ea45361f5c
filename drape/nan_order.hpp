#pragma once

namespace navsplice::drape {

// When both operands of an addition or a multiplication are NaN, the
// processor returns the first operand's NaN, and NaNs of either sign are
// written as "NaN" or "-NaN". The compiler is free to order the operands of
// + and * either way, and orders them differently at different optimisation
// levels; these fix the order, so that every build type writes the same
// bytes. With at most one NaN operand they are plain + and *.
inline double sumKeepingFirstNaN(double first, double second) {
  return first != first ? first : first + second;
}
inline double productKeepingFirstNaN(double first, double second) {
  return first != first ? first : first * second;
}

}  // namespace navsplice::drape
