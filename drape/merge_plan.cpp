#include "drape/merge_plan.hpp"

#include "drape/rlin.hpp"

namespace navsplice::drape {
namespace {

// Moves the cursor past the samples at or before `prevTime`, then over those
// before `curTime`, which the gap drapes. False when the samples ran out.
bool drapeGap(const std::vector<double>& oxtsTime, double prevTime, double curTime,
              std::size_t& j, PlannedGap& gap) {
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
    ++gap.drapedCount;
    if (++j == samples) return false;
  }
  return true;
}

}  // namespace

MergePlan planMerge(const std::vector<double>& oxtsTime, const std::vector<double>& egiTime,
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
      PlannedGap gap{k - 1, dt, 0, 0};
      const bool samplesLeft = drapeGap(oxtsTime, prevTime, curTime, j, gap);
      plan.drapedRows += gap.drapedCount;
      plan.gaps.push_back(gap);
      if (!samplesLeft) return plan;
    }
    ++plan.egiRows;
    prevTime = curTime;
  }
  return plan;
}

ChannelValues drapedValues(const OxtsTrack& oxts, std::size_t j,
                           const std::vector<double>& egiTime, const ChannelSeries& smoothed) {
  const double t = oxts.time[j];
  const double* knots = egiTime.data();
  const RlinPoint point = rlinLocate(t, knots, static_cast<int>(smoothed.size()));
  ChannelValues values;
  for (Channel c : kChannels) {
    const bool heading = c == Channel::Heading;
    const double value = oxts[c][j] - rlinValue(point, knots, smoothed[c].data(), rlinModeOf(c));
    values[static_cast<std::size_t>(c)] = heading ? foldHeading(value) : value;
  }
  return values;
}

MergeSummary mergeSummary(const MergePlan& plan, const std::vector<double>& egiTime) {
  MergeSummary summary;
  summary.egiRecordsWritten = static_cast<int>(plan.egiRows);
  summary.drapedSamples = static_cast<int>(plan.drapedRows);
  const double span = egiTime.back() - egiTime.front();
  summary.gapPercentage = 100.0 * secondsToHours(plan.gapSeconds) / span;
  return summary;
}

std::vector<Gap> gapsOf(const MergePlan& plan, const std::vector<double>& egiTime) {
  std::vector<Gap> gaps;
  gaps.reserve(plan.gaps.size());
  for (const PlannedGap& g : plan.gaps) {
    gaps.push_back({egiTime[g.egiBefore], egiTime[g.egiBefore + 1], g.seconds, g.drapedCount});
  }
  return gaps;
}

MergedTrack mergedTrack(const MergePlan& plan, const OxtsTrack& oxts, const Track& egi,
                        const ChannelSeries& smoothed) {
  MergedTrack merged;
  merged.rows.reserve(plan.egiRows + plan.drapedRows);
  merged.flags.reserve(plan.egiRows + plan.drapedRows);
  forEachMergedRow(
      plan,
      [&](std::size_t k) {
        merged.rows.append(egi.time[k], egi.valuesAt(k));
        merged.flags.push_back(RowFlag::Egi);
      },
      [&](std::size_t j) {
        merged.rows.append(oxts.time[j], drapedValues(oxts, j, egi.time, smoothed));
        merged.flags.push_back(RowFlag::Draped);
      });
  return merged;
}

}  // namespace navsplice::drape
