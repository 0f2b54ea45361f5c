#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "navsplice/splice.hpp"

namespace navsplice::drape {

// The merged track as data: EGI rows 0 .. egiRows - 1, each followed by the
// draped samples of the gap after it, if any. When the OXTS samples run out
// inside a gap the merge ends there: the last gap then follows the last EGI
// row written, and the EGI record after it is not written.
struct MergePlan {
  std::size_t egiRows = 0;
  std::size_t drapedRows = 0;
  double gapSeconds = 0.0;  // every gap's length, added in order
  std::vector<Gap> gaps;  // the OXTS samples draped into each: [firstDraped, + drapedSamples)
};

// The merge loop over the OXTS times and the matched EGI times. A spacing is
// a gap when it is greater than the threshold (strictly; a NaN threshold is
// never exceeded); its draped samples are those strictly between the two EGI
// times, taken with a cursor that only moves forward.
MergePlan planMerge(std::span<const double> oxtsTime, std::span<const double> egiTime,
                    double gapThreshold);

// The figures of the final report. The percentage is the gaps' share of the
// whole matched EGI span, also when the merge ended early.
MergeSummary mergeSummary(const MergePlan& plan, std::span<const double> egiTime);

// The merged rows of the plan, with the smoothed differences at the matched
// EGI times.
MergedRows mergedRows(const MergePlan& plan, TrackView oxts, TrackView egi, TrackView smoothed);

}  // namespace navsplice::drape
