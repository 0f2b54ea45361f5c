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

MergedRows::MergedRows(TrackView oxts, TrackView egi, TrackView smoothed,
                       std::span<const Gap> gaps, std::size_t egiRows)
    : oxts_(oxts),
      egi_(egi),
      smoothed_(smoothed),
      gaps_(gaps),
      egiRows_(egiRows),
      smoothedTimesInOrder_(
          drape::RlinKnots(smoothed.time.data(), static_cast<int>(smoothed.size())).ordered()) {
  for (const Gap& gap : gaps_) drapedRows_ += gap.drapedSamples;
}

ChannelValues MergedRows::values(Row row) const {
  if (computed_ != nullptr) return computed_->rows.valuesAt(row.index);
  if (row.flag == RowFlag::Egi) return egi_.valuesAt(row.index);
  const double t = oxts_.time[row.index];
  const double* knots = smoothed_.time.data();
  const int m = static_cast<int>(smoothed_.size());
  // A draped sample lies strictly between the EGI times k and k + 1 of its
  // gap. With the times in order and four at least, k + 1 of them are then
  // at or below it and it lies inside them: rlinLocate would take it
  // unclamped, at the interval of that rank. This spares a search across
  // the whole column for every draped row.
  const std::size_t k = row.egiBefore;
  const bool known = k != kNoGap && smoothedTimesInOrder_ && m >= 4 &&
                     k + 1 < static_cast<std::size_t>(m) && knots[k] < t && t < knots[k + 1];
  const drape::RlinPoint point =
      known ? drape::RlinPoint{t, drape::rlinIntervalAtRank(static_cast<int>(k) + 1, m)}
            : drape::rlinLocate(t, knots, m);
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
