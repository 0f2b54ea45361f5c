// The library entry points: the same phases as the program, on tracks held
// in memory.
#include "navsplice/splice.hpp"


#include "drape/egi_matching.hpp"
#include "drape/layouts.hpp"
#include "drape/merge_plan.hpp"
#include "drape/oxts_loading.hpp"
#include "drape/parallel/track_reading.hpp"
#include "drape/smoothing.hpp"
#include "drape/track_files.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"
#include "textio/unit_table.hpp"

namespace navsplice {
namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Reads every record of a track file, raising its diagnostics as
// TrackFileError. A name that does not exist gets the diagnostic of a
// missing file; the file is opened at its first read.
template <class Source>
std::vector<double> readTrackFile(const std::string& path, int unitNumber) {
  try {
    textio::requireExistingFile(path, unitNumber);
    textio::InputUnit unit(unitNumber, textio::CarriageReturnRule::EndsRecordData);
    unit.attachPath(path);
    typename Source::Record record{};
    drape::parallel::TrackFileReading reading({{path, record.size()}}, {});
    Source source(unit, reading.feed(0));
    std::vector<double> numbers;
    while (source.next(record, textio::EndOfData::Allowed)) {
      numbers.insert(numbers.end(), record.begin(), record.end());
    }
    return numbers;
  } catch (const textio::RunFailure& failure) {
    throw TrackFileError(failure.diagnostic.lines, static_cast<int>(failure.diagnostic.level));
  }
}

template <class RenderRow>
std::string renderedLine(std::size_t columns, RenderRow render) {
  std::string line(columns + 2, ' ');
  render(line.data());
  line[columns] = '\r';
  line[columns + 1] = '\n';
  return line;
}

}  // namespace

TrackFileError::TrackFileError(const std::vector<std::string>& lines, int status)
    : Error(joinedLines(lines)), lines_(lines), status_(status) {}

std::vector<double> readOxtsFile(const std::string& path) {
  return readTrackFile<drape::OxtsFileSource>(path, drape::kOxtsUnit);
}

std::vector<double> readEgiFile(const std::string& path) {
  return readTrackFile<drape::EgiFileSource>(path, drape::kEgiUnit);
}

SpliceResult splice(std::span<const double> oxts, std::span<const double> egi,
                    const SpliceParameters& parameters) {
  SpliceResult result;
  drape::MemoryRecordSource<kOxtsRecordWidth> oxtsSource(oxts);
  const OxtsTrack track = drape::loadOxtsTrack(oxtsSource, oxtsSource.recordCount());
  result.oxtsReport = drape::oxtsSpacing(track);
  drape::requireTwoOxtsSamples(result.oxtsReport);

  drape::MemoryRecordSource<kEgiRecordWidth> egiSource(egi);
  drape::Matching matching =
      drape::matchEgiRecords(egiSource, track, parameters.heightColumn, egiSource.recordCount());
  if (matching.interruption) std::rethrow_exception(matching.interruption);
  result.egiReport = drape::egiSpacing(matching);
  drape::requireTwoMatches(result.egiReport);

  result.rawDifferences = matching.differences.at(matching.egi.time);
  const drape::ChannelSeries smoothed =
      drape::smoothDifferences(std::move(matching.differences), parameters.drapingTimeConstant);
  result.smoothedDifferences = smoothed.at(matching.egi.time);
  const drape::MergePlan plan =
      drape::planMerge(track.time, matching.egi.time, parameters.gapThreshold);
  result.merged = drape::mergedTrack(plan, track, matching.egi, smoothed);
  result.gaps = drape::gapsOf(plan, matching.egi.time);
  result.summary = drape::mergeSummary(plan, matching.egi.time);
  return result;
}

std::string mergedLine(double time, const ChannelValues& values, RowFlag flag) {
  return renderedLine(drape::layouts::kMergedRowColumns, [&](char* out) {
    drape::layouts::renderMergedRow(out, time, values, flag);
  });
}

std::string differenceLine(double time, const ChannelValues& values) {
  return renderedLine(drape::layouts::kDifferenceRowColumns, [&](char* out) {
    drape::layouts::renderDifferenceRow(out, time, values);
  });
}

}  // namespace navsplice
