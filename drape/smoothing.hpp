#pragma once
#include "drape/channel_series.hpp"

namespace navsplice::drape {

// Smooths each of the six difference series with rc,
// forward then backward, spacing 1.0 and one pass each, when the time
// constant is greater than 0; otherwise returns the series unchanged. The
// heading differences are smoothed as plain numbers.
ChannelSeries smoothDifferences(ChannelSeries series, double drapingTimeConstant);

}  // namespace navsplice::drape
