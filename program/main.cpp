// navsplice: fills the gaps of a reference track (EGI) with the samples of a
// dense inertial track (OXTS), draped onto the reference.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drape/egi_matching.hpp"
#include "drape/merge_plan.hpp"
#include "drape/oxts_loading.hpp"
#include "drape/parallel/track_reading.hpp"
#include "drape/smoothing.hpp"
#include "program/command_line.hpp"
#include "program/control_input.hpp"
#include "program/output_files.hpp"
#include "program/reports.hpp"
#include "program/run_files.hpp"
#include "program/warnings.hpp"
#include "textio/unit_table.hpp"

namespace {

using namespace navsplice;
using drape::parallel::LastBlock;

// Exit statuses of the program's own ends; diagnostics end with their level
// (4, 8 or 12).
constexpr int kNormalEnd = 0;
constexpr int kStopStatus = 1;  // a stop with a text is a failed run
constexpr int kUsageStatus = 2;
constexpr int kSystemFailure = 12;

// Seven numbers and a line end take at least 14 bytes; eight take 16.
constexpr std::size_t kShortestOxtsLine = 14;
constexpr std::size_t kShortestEgiLine = 16;

OxtsTrack loadOxtsTrack(textio::UnitTable& units, drape::PlainRecordFeed* feed) {
  textio::InputUnit& file = units.input(program::kOxtsUnit);
  drape::OxtsFileSource source(file, feed);
  return drape::loadOxtsTrack(source, program::expectedRecords(file.path(), kShortestOxtsLine));
}

// Lines for standard error after the end of the run (command-line form).
struct Afterword {
  std::optional<std::string> line;
};

// The rollover warning for the first time that runs backwards in the track.
std::optional<std::string> rolloverWarningFor(const OxtsTrack& oxts, const std::string& path) {
  for (std::size_t k = 1; k < oxts.size(); ++k) {
    if (oxts.time[k] < oxts.time[k - 1]) {
      return program::rolloverWarning(path, k, oxts.time[k - 1], oxts.time[k]);
    }
  }
  return std::nullopt;
}

void reportOxtsTrack(textio::UnitTable& units, const program::CommandLine& commandLine,
                     const OxtsTrack& oxts, Afterword& afterword) {
  textio::StandardOutputUnit& out = units.standardOutput();
  SpacingReport report;
  try {
    report = drape::oxtsSpacing(oxts);
  } catch (const SpliceStop& stop) {
    if (stop.inversionTime()) {
      program::printInversionTime(out, *stop.inversionTime());
      if (commandLine.action == program::CommandLine::Action::Run) {
        afterword.line = rolloverWarningFor(oxts, units.input(program::kOxtsUnit).path());
      }
    }
    throw;
  }
  program::printOxtsReport(out, report);
  drape::requireTwoOxtsSamples(report);
}

drape::Matching matchEgiRecords(textio::UnitTable& units, drape::EgiFileSource& egi,
                                const OxtsTrack& oxts, const program::ControlInput& control) {
  const std::size_t expected =
      program::expectedRecords(units.input(program::kEgiUnit).path(), kShortestEgiLine);
  return drape::matchEgiRecords(egi, oxts, control.heightColumn(), expected);
}

// Writes "navsplice.dif". When the reading ended early, the lines matched
// before it are still written, then the run ends as the reading did.
void writeDifferences(textio::UnitTable& units, const drape::Matching& matching) {
  const LastBlock last = matching.interruption ? LastBlock::Deferred : LastBlock::WrittenNow;
  program::writeDifferenceLines(units.output(program::kDifferenceUnit), matching.egi.time,
                                matching.differences, last);
  if (matching.interruption) std::rethrow_exception(matching.interruption);
}

program::ControlInput controlInputOf(textio::UnitTable& units,
                                     const program::CommandLine& commandLine) {
  if (commandLine.action == program::CommandLine::Action::ReadControlInput) {
    return program::readControlInput(units);
  }
  program::showControlInput(units, commandLine.control);
  return commandLine.control;
}

// The two reading phases: the OXTS track, then the matched EGI records. Both
// track files are read ahead from the start, the EGI file while the OXTS
// track loads; what the reading holds goes at the end.
struct TracksRead {
  OxtsTrack oxts;
  drape::Matching matching;
};

TracksRead readTracks(textio::UnitTable& units, const program::CommandLine& commandLine,
                      const program::ControlInput& control, Afterword& afterword) {
  textio::StandardOutputUnit& out = units.standardOutput();
  drape::parallel::TrackFileReading reading(
      {{units.input(program::kOxtsUnit).path(), kOxtsRecordWidth},
       {units.input(program::kEgiUnit).path(), kEgiRecordWidth}},
      {program::outputPath(commandLine.outputDir, program::kMergedFileName),
       program::outputPath(commandLine.outputDir, program::kDifferenceFileName)});
  drape::EgiFileSource egi(units.input(program::kEgiUnit), reading.feed(1));

  program::printPhaseHeading(out, "- Reading OXTS data");
  TracksRead tracks{loadOxtsTrack(units, reading.feed(0)), {}};
  reportOxtsTrack(units, commandLine, tracks.oxts, afterword);

  program::printPhaseHeading(out, "- Reading EGI data");
  tracks.matching = matchEgiRecords(units, egi, tracks.oxts, control);
  return tracks;
}

void runSequence(textio::UnitTable& units, const program::CommandLine& commandLine,
                 Afterword& afterword) {
  textio::StandardOutputUnit& out = units.standardOutput();
  const program::ControlInput control = controlInputOf(units, commandLine);
  program::connectRunFiles(units, commandLine, control);
  TracksRead tracks = readTracks(units, commandLine, control, afterword);
  writeDifferences(units, tracks.matching);
  const OxtsTrack& oxts = tracks.oxts;
  drape::Matching& matching = tracks.matching;

  const SpacingReport egiReport = drape::egiSpacing(matching);
  program::printEgiReport(out, egiReport);
  drape::requireTwoMatches(egiReport);

  const drape::ChannelSeries smoothed =
      drape::smoothDifferences(std::move(matching.differences), control.drapingTimeConstant);
  const drape::MergePlan plan = drape::planMerge(oxts.time, matching.egi.time, control.gapThreshold);
  program::writeMergedLines(units.output(program::kMergedUnit), plan, oxts, matching.egi,
                            smoothed);
  program::printSummary(out, drape::mergeSummary(plan, matching.egi.time));
}

// Help, version and unusable arguments end the process before anything is
// read or opened.
std::optional<int> answerWithoutRunning(const program::CommandLine& commandLine) {
  switch (commandLine.action) {
    case program::CommandLine::Action::Help:
      std::fputs(program::usageText().c_str(), stdout);
      return kNormalEnd;
    case program::CommandLine::Action::Version:
      std::fputs(program::versionText().c_str(), stdout);
      return kNormalEnd;
    default:
      return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  program::CommandLine commandLine;
  try {
    commandLine = program::parseCommandLine(arguments);
  } catch (const program::UsageError& error) {
    std::fprintf(stderr, "%s\n%s\n", error.what(), std::string(program::kUsageHint).c_str());
    return kUsageStatus;
  }
  if (const std::optional<int> status = answerWithoutRunning(commandLine)) {
    return std::fflush(stdout) == 0 ? *status : kSystemFailure;
  }

  if (commandLine.action == program::CommandLine::Action::Run) {
    for (const std::string& warning : program::warningsBeforeRun(commandLine.control.oxtsPath,
                                                                 commandLine.control.egiPath)) {
      std::fprintf(stderr, "%s\n", warning.c_str());
    }
  }

  textio::installSignalHandlers();
  textio::UnitTable units;
  Afterword afterword;
  try {
    runSequence(units, commandLine, afterword);
    return units.endRun(kNormalEnd);
  } catch (const SpliceStop& stop) {
    const int status = units.stopRun(stop.what(), kStopStatus);
    if (afterword.line) std::fprintf(stderr, "%s\n", afterword.line->c_str());
    return status;
  } catch (const textio::RunFailure& failure) {
    return units.failRun(failure.diagnostic);
  } catch (const textio::RunInterrupted& interruption) {
    units.endRun(kNormalEnd);
    textio::endBySignal(interruption.signal);
  }
}
