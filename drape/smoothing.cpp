#include "drape/smoothing.hpp"

#include "drape/rc.hpp"
#include "parallel/halves.hpp"

namespace navsplice::drape {

void smoothDifferences(const std::array<std::span<double>, kChannelCount>& series,
                       double drapingTimeConstant) {
  if (!(drapingTimeConstant > 0.0)) return;
  const std::size_t samples = series.front().size();
  const int n = static_cast<int>(samples);
  // The channels are independent: half of them may be smoothed on a second
  // core. rc filters in place, so the forward pass needs no work array: the
  // backward pass starts from the forward pass's output either way.
  // A sample of a channel costs about as much as five steps of the other
  // split work (two passes of the filter).
  parallel::inTwoHalves(kChannelCount, kChannelCount * samples * 5,
                        [&](std::size_t from, std::size_t to) {
                          for (std::size_t c = from; c < to; ++c) {
                            double* d = series[c].data();
                            rc(n, d, d, drapingTimeConstant, 1.0, 1, 1);
                            rc(n, d, d, drapingTimeConstant, 1.0, 1, -1);
                          }
                        });
}

}  // namespace navsplice::drape
