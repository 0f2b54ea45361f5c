#include "drape/merge_plan.hpp"

#include "drape/rlin.hpp"

namespace navsplice::drape {
namespace {

// Moves the cursor past the samples at or before `prevTime`, then over those
// before `curTime`, which the gap drapes. False when the samples ran out.
bool drapeGap(std::span<const double> oxtsTime, double prevTime, double curTime,
              std::size_t& j, Gap& gap) {
  const std::size_t samples = oxtsTime.size();
  if (j == samples) {  // only with no samples at all
    gap.firstDraped = j;
    return false;
  }
  while (oxtsTime[j] <= prevTime) {
    if (++j == samples) {
      gap.firstDraped = j;
      return false;
    }
  }
  gap.firstDraped = j;
  while (oxtsTime[j] < curTime) {
    ++gap.drapedSamples;
    if (++j == samples) return false;
  }
  return true;
}

}  // namespace

MergePlan planMerge(std::span<const double> oxtsTime, std::span<const double> egiTime,
                    double gapThreshold) {
  MergePlan plan;
  if (egiTime.empty()) return plan;
  plan.egiRows = 1;
  std::size_t j = 0;
  double prevTime = egiTime[0];
  for (std::size_t k = 1; k < egiTime.size(); ++k) {
    const double curTime = egiTime[k];
    const double dt = hoursToSeconds(curTime - prevTime);
    if (dt > gapThreshold) {
      plan.gapSeconds += dt;
      Gap gap{prevTime, curTime, dt, 0, k - 1, 0};
      const bool samplesLeft = drapeGap(oxtsTime, prevTime, curTime, j, gap);
      plan.drapedRows += gap.drapedSamples;
      plan.gaps.push_back(gap);
      if (!samplesLeft) return plan;
    }
    ++plan.egiRows;
    prevTime = curTime;
  }
  return plan;
}

MergeSummary mergeSummary(const MergePlan& plan, std::span<const double> egiTime) {
  MergeSummary summary;
  summary.egiRecordsWritten = static_cast<int>(plan.egiRows);
  summary.drapedSamples = static_cast<int>(plan.drapedRows);
  const double span = egiTime.back() - egiTime.front();
  summary.gapPercentage = 100.0 * secondsToHours(plan.gapSeconds) / span;
  return summary;
}

MergedRows mergedRows(const MergePlan& plan, TrackView oxts, TrackView egi, TrackView smoothed) {
  return MergedRows(oxts, egi, smoothed, plan.gaps, plan.egiRows);
}

}  // namespace navsplice::drape

namespace navsplice {

ChannelValues MergedRows::values(Row row) const {
  if (computed_ != nullptr) return computed_->rows.valuesAt(row.index);
  if (row.flag == RowFlag::Egi) return egi_.valuesAt(row.index);
  const double t = oxts_.time[row.index];
  const double* knots = smoothed_.time.data();
  const drape::RlinPoint point =
      drape::rlinLocate(t, knots, static_cast<int>(smoothed_.size()));
  ChannelValues values;
  for (Channel c : kChannels) {
    const bool heading = c == Channel::Heading;
    const double value =
        oxts_[c][row.index] - drape::rlinValue(point, knots, smoothed_[c].data(), drape::rlinModeOf(c));
    values[static_cast<std::size_t>(c)] = heading ? foldHeading(value) : value;
  }
  return values;
}

}  // namespace navsplice
