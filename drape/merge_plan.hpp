#pragma once
#include <cstddef>
#include <vector>

#include "drape/channel_series.hpp"
#include "navsplice/splice.hpp"

namespace navsplice::drape {

// A gap of the merge: an EGI spacing longer than the threshold, and the OXTS
// samples draped into it.
struct PlannedGap {
  std::size_t egiBefore = 0;  // the matched EGI record the gap follows
  double seconds = 0.0;
  std::size_t firstDraped = 0;  // OXTS samples [firstDraped, firstDraped + drapedCount)
  std::size_t drapedCount = 0;
};

// The merged track as data: EGI rows 0 .. egiRows - 1, each followed by the
// draped samples of the gap after it, if any. When the OXTS samples run out
// inside a gap the merge ends there: the last gap then follows the last EGI
// row written, and the EGI record after it is not written.
struct MergePlan {
  std::size_t egiRows = 0;
  std::size_t drapedRows = 0;
  double gapSeconds = 0.0;  // every gap's length, added in order
  std::vector<PlannedGap> gaps;
};

// The merge loop over the OXTS times and the matched EGI times. A spacing is
// a gap when it is greater than the threshold (strictly; a NaN threshold is
// never exceeded); its draped samples are those strictly between the two EGI
// times, taken with a cursor that only moves forward.
MergePlan planMerge(const std::vector<double>& oxtsTime, const std::vector<double>& egiTime,
                    double gapThreshold);

// Calls egiRow(k) and drapedRow(j) for the rows of the plan, in output order.
template <class EgiRow, class DrapedRow>
void forEachMergedRow(const MergePlan& plan, EgiRow&& egiRow, DrapedRow&& drapedRow) {
  std::size_t g = 0;
  for (std::size_t k = 0; k < plan.egiRows; ++k) {
    egiRow(k);
    if (g < plan.gaps.size() && plan.gaps[g].egiBefore == k) {
      const PlannedGap& gap = plan.gaps[g++];
      for (std::size_t j = gap.firstDraped; j < gap.firstDraped + gap.drapedCount; ++j) {
        drapedRow(j);
      }
    }
  }
}

// OXTS sample j draped onto the EGI track: each channel minus the smoothed
// difference interpolated at its time, the heading folded once.
// The smoothed differences are at the matched EGI times egiTime.
ChannelValues drapedValues(const OxtsTrack& oxts, std::size_t j,
                           const std::vector<double>& egiTime, const ChannelSeries& smoothed);

// The figures of the final report. The percentage is the gaps' share of the
// whole matched EGI span, also when the merge ended early.
MergeSummary mergeSummary(const MergePlan& plan, const std::vector<double>& egiTime);

// The gaps of the plan with their times.
std::vector<Gap> gapsOf(const MergePlan& plan, const std::vector<double>& egiTime);

// The rows of the plan with their values.
MergedTrack mergedTrack(const MergePlan& plan, const OxtsTrack& oxts, const Track& egi,
                        const ChannelSeries& smoothed);

}  // namespace navsplice::drape
