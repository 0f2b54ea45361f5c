// The library's entry point: the phases of the merge in their one order.
// The program runs them through the same call, reporting and writing from
// the hooks.
#include "navsplice/splice.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "drape/egi_matching.hpp"
#include "drape/gap_figures.hpp"
#include "drape/merge_plan.hpp"
#include "drape/oxts_loading.hpp"
#include "drape/record_checks.hpp"
#include "drape/smoothing.hpp"
#include "memory/block.hpp"
#include "memory/huge_pages.hpp"

namespace navsplice {
namespace {

// The OXTS report; a time that runs backwards is shown to the hooks before
// the stop goes on.
SpacingReport reportOxts(TrackView oxts, SpliceHooks& hooks) {
  // The scan looks for the first time below its predecessor: for 1.0, 1.2, 1.1 the hook gets k =
  // 2. Equal times do not count, and a stop with no such drop calls no hook. Either way the same
  // exception goes on to the caller.
  try {
    return drape::oxtsSpacing(oxts);
  } catch (const SpliceStop& stop) {
    for (std::size_t k = 1; k < oxts.size(); ++k) {
      if (oxts.time[k] < oxts.time[k - 1]) {
        hooks.oxtsTimeRunsBackwards(oxts, k);
        break;
      }
    }
    throw;
  }
}

// A source whose records pass the strict checks, numbered from 1.
template <std::size_t Width>
class CheckedSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  CheckedSource(RecordSource<Width>& source, drape::TrackKind kind, bool timesInOrder)
      : source_(source), checks_(kind, drape::trackName(kind), timesInOrder) {}
  bool next(Record& record, EndOfRecords atEnd) override {
    if (!source_.next(record, atEnd)) return false;
    if (auto problem = checks_.check(record.data(), Width, ++count_)) {
      throw TrackProblemError(std::move(*problem));
    }
    return true;
  }
  // These calls go straight to the wrapped source, so a strict run gets the same size estimates as
  // one without checks.
  void stopReading() override { source_.stopReading(); }
  std::size_t sizeHint() const override { return source_.sizeHint(); }
  std::size_t likelyRecords() const override { return source_.likelyRecords(); }

 private:
  // Held by reference: the wrapped source must outlive this one.
  RecordSource<Width>& source_;
  drape::RecordValueChecks checks_;
  std::size_t count_ = 0;
};

SpliceOutcome spliceChecked(RecordSource<kOxtsRecordWidth>& oxtsSource,
                            RecordSource<kEgiRecordWidth>& egiSource,
                            const SpliceParameters& parameters, SpliceHooks& hooks);

// A track in memory must hold whole records.
void requireWholeRecords(std::span<const double> numbers, std::size_t width,
                         drape::TrackKind kind) {
  if (numbers.size() % width == 0) return;
  throw TrackProblemError({drape::trackName(kind), numbers.size() / width + 1,
                           TrackProblem::Kind::PartialRecord,
                           "a partial last record: " + std::to_string(numbers.size() % width) +
                               " of " + std::to_string(width) + " numbers"});
}

// The median of the spacings of the matched times, in seconds (the mean of
// the two middle ones for an even count).
double medianSpacingSeconds(std::span<const double> time) {
  // Needs at least two times, since n times give n - 1 spacings; spliceChecked calls
  // requireTwoMatches first. The spacings go into a block of their own because the selection below
  // reorders them.
  const std::size_t count = time.size() - 1;
  memory::Block block(count * sizeof(double), count * sizeof(double));
  const std::span<double> spacing(block.as<double>(), count);
  for (std::size_t k = 1; k < time.size(); ++k) spacing[k - 1] = (time[k] - time[k - 1]) * 3600.0;
  const std::size_t half = spacing.size() / 2;
  // Only a partial sort: the element at `half` lands in its sorted place with nothing larger
  // before it. For an even count the lower middle value is therefore the largest of the first
  // half: 10, 1, 3, 2 has half = 2, finds 3, then takes 2 from the front and gives 2.5.
  std::nth_element(spacing.begin(), spacing.begin() + static_cast<std::ptrdiff_t>(half),
                   spacing.end());
  double median = spacing[half];
  if (spacing.size() % 2 == 0) {
    median = (median + *std::max_element(spacing.begin(),
                                         spacing.begin() + static_cast<std::ptrdiff_t>(half))) /
             2.0;
  }
  return median;
}

// Keeps a copy of every table the merge shows, for the in-memory entry.
class KeepEverything final : public SpliceHooks {
 public:
  explicit KeepEverything(SpliceResult& result) : result_(result) {}
  void egiMatched(TrackView egi, TrackView differences, bool /*endedEarly*/) override {
    // The copy has to be made in this hook: the differences are later smoothed in place, and the
    // raw values are gone by the time merged() is called.
    result_.matchedEgi = egi.copy();
    result_.rawDifferences = differences.copy();
  }
  void merged(const MergedRows& rows, std::span<const Gap> /*gaps*/,
              const MergeSummary& /*summary*/) override {
    result_.smoothedDifferences = rows.smoothed().copy();
    MergedTrack& merged = result_.merged;
    merged.rows.reserve(rows.size());
    merged.flags.reserve(rows.size());
    rows.forEach([&](MergedRows::Row row) {
      merged.rows.append(rows.time(row), rows.values(row));
      merged.flags.push_back(row.flag);
    });
  }

 private:
  SpliceResult& result_;
};

}  // namespace

SpliceOutcome splice(RecordSource<kOxtsRecordWidth>& oxtsSource,
                     RecordSource<kEgiRecordWidth>& egiSource, const SpliceParameters& parameters,
                     SpliceHooks& hooks) {
  // Checked before any record is read or hook called. egiChannels takes every value other than
  // Fourth as the eighth column, so a stray value would otherwise select a height silently.
  if (parameters.heightColumn != HeightColumn::Fourth &&
      parameters.heightColumn != HeightColumn::Eighth) {
    throw Error("the height column is neither the fourth nor the eighth");
  }
  if (parameters.strict) {
    // The OXTS times' order is the merge's own stop (" *** time inversion").
    CheckedSource<kOxtsRecordWidth> oxts(oxtsSource, drape::TrackKind::Oxts, false);
    // EGI times are checked for order here, record by record. Both wrappers live on this stack
    // frame, which lasts until the merge has returned.
    CheckedSource<kEgiRecordWidth> egi(egiSource, drape::TrackKind::Egi, true);
    return spliceChecked(oxts, egi, parameters, hooks);
  }
  return spliceChecked(oxtsSource, egiSource, parameters, hooks);
}

namespace {

SpliceOutcome spliceChecked(RecordSource<kOxtsRecordWidth>& oxtsSource,
                            RecordSource<kEgiRecordWidth>& egiSource,
                            const SpliceParameters& parameters, SpliceHooks& hooks) {
  // The oxts and egi views refer to data held by oxtsTrack and matching, so both owners stay in
  // scope until the end of this function.
  SpliceOutcome outcome;
  hooks.readingOxts();
  const drape::StoredTrack oxtsTrack = drape::loadOxtsTrack(oxtsSource, parameters.maxRecords);
  const TrackView oxts = oxtsTrack.view();
  outcome.oxtsReport = reportOxts(oxts, hooks);
  // The hook comes before the check for two samples, so the report is shown even when that check
  // ends the run. The EGI side keeps the same order.
  hooks.oxtsRead(oxts, outcome.oxtsReport);
  drape::requireTwoOxtsSamples(outcome.oxtsReport);

  hooks.readingEgi();
  drape::Matching matching =
      drape::matchEgiRecords(egiSource, oxts, parameters.heightColumn, parameters.maxRecords);
  const TrackView egi = matching.egi.view();
  // Shows the raw differences, so it must come before the smoothing. It also comes before a
  // held-back interruption is raised, so the hooks see the records matched up to then, with the
  // last argument true.
  hooks.egiMatched(egi, matching.differences(), matching.interruption != nullptr);
  if (matching.interruption) std::rethrow_exception(matching.interruption);
  outcome.egiReport = drape::egiSpacing(matching);
  hooks.egiRead(outcome.egiReport);
  drape::requireTwoMatches(outcome.egiReport);

  outcome.drapingTimeConstant = parameters.drapingTimeConstant;
  // The filter runs with a spacing of 1.0, so its time constant counts samples, not seconds. 30
  // seconds at a median spacing of 0.5 seconds become 60. A value in seconds above 0 takes
  // precedence over drapingTimeConstant.
  if (parameters.timeConstantSeconds > 0.0) {
    outcome.medianEgiSpacing = medianSpacingSeconds(egi.time);
    outcome.drapingTimeConstant = parameters.timeConstantSeconds / outcome.medianEgiSpacing;
  }
  hooks.timeConstantChosen(outcome.drapingTimeConstant, outcome.medianEgiSpacing);
  // The differences are smoothed where they are: the raw ones were shown.
  drape::smoothDifferences(matching.differenceColumns(), outcome.drapingTimeConstant);
  // From here the order matters: the rows are built from the plan and the smoothed differences,
  // the gap figures are worked out from the rows, and the hook then sees the completed gaps.
  drape::MergePlan plan = drape::planMerge(oxts.time, egi.time, parameters.gapThreshold);
  outcome.summary = drape::mergeSummary(plan, egi.time);
  const MergedRows rows = drape::mergedRows(plan, oxts, egi, matching.differences());
  drape::addGapFigures(plan.gaps, rows);
  hooks.merged(rows, plan.gaps, outcome.summary);
  // Moved out only after the hook, the last reader of plan.gaps.
  outcome.gaps = std::move(plan.gaps);
  return outcome;
}

}  // namespace

// Maps the public setting to the memory module's own enum, name by name; a new setting needs a
// case here, as an unmatched value changes nothing.
void setHugePages(HugePages setting) {
  switch (setting) {
    case HugePages::Auto: memory::setHugePages(memory::HugePages::Auto); break;
    case HugePages::Never: memory::setHugePages(memory::HugePages::Never); break;
    case HugePages::Always: memory::setHugePages(memory::HugePages::Always); break;
  }
}

SpliceResult splice(std::span<const double> oxts, std::span<const double> egi,
                    const SpliceParameters& parameters) {
  // Both tracks are checked before any merging starts, OXTS first, so a partial EGI record is
  // reported ahead of any fault in the record values.
  if (parameters.strict) {
    requireWholeRecords(oxts, kOxtsRecordWidth, drape::TrackKind::Oxts);
    requireWholeRecords(egi, kEgiRecordWidth, drape::TrackKind::Egi);
  }
  SpliceResult result;
  MemoryRecordSource<kOxtsRecordWidth> oxtsSource(oxts);
  MemoryRecordSource<kEgiRecordWidth> egiSource(egi);
  KeepEverything keep(result);
  // The tables reach `result` through the hooks during this call; the reports, gaps and summary
  // are taken from the outcome afterwards. If the merge throws, the caller gets no partial result.
  SpliceOutcome outcome = splice(oxtsSource, egiSource, parameters, keep);
  result.oxtsReport = outcome.oxtsReport;
  result.egiReport = outcome.egiReport;
  result.gaps = std::move(outcome.gaps);
  result.summary = outcome.summary;
  return result;
}

}  // namespace navsplice
