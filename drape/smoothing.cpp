#include "drape/smoothing.hpp"

#include <vector>

#include "drape/parallel/halves.hpp"
#include "drape/rc.hpp"

namespace navsplice::drape {

DifferenceSeries smoothDifferences(DifferenceSeries series, double drapingTimeConstant) {
  if (!(drapingTimeConstant > 0.0)) return series;
  const int n = static_cast<int>(series.size());
  // The channels are independent: half of them may be smoothed on a second
  // core, each half with its own work array.
  parallel::inTwoHalves(kChannelCount, kChannelCount * series.size(),
                        [&](std::size_t from, std::size_t to) {
                          std::vector<double> work(series.size());
                          for (std::size_t c = from; c < to; ++c) {
                            double* d = series.channels[c].data();
                            rc(n, d, work.data(), drapingTimeConstant, 1.0, 1, 1);
                            rc(n, work.data(), d, drapingTimeConstant, 1.0, 1, -1);
                          }
                        });
  return series;
}

}  // namespace navsplice::drape
