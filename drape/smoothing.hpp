#pragma once
#include <array>
#include <span>

#include "navsplice/track.hpp"

namespace navsplice::drape {

// Smooths each of the six difference series in place with rc, forward then
// backward, spacing 1.0 and one pass each, when the time constant is
// greater than 0; otherwise leaves them as they are. The heading
// differences are smoothed as plain numbers. The columns have one length.
void smoothDifferences(const std::array<std::span<double>, kChannelCount>& series,
                       double drapingTimeConstant);

}  // namespace navsplice::drape
