#pragma once
#include "navsplice/track.hpp"

namespace navsplice::drape {

// Smooths each of the six difference series (not the times) with rc,
// forward then backward, spacing 1.0 and one pass each, when the time
// constant is greater than 0; otherwise returns the series unchanged. The
// heading differences are smoothed as plain numbers.
DifferenceSeries smoothDifferences(DifferenceSeries series, double drapingTimeConstant);

}  // namespace navsplice::drape
