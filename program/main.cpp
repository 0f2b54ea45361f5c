// navsplice: fills the gaps of a reference track (EGI) with the samples of a
// dense inertial track (OXTS), draped onto the reference.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navsplice/formats.hpp"
#include "navsplice/splice.hpp"
#include "parallel/background.hpp"
#include "program/command_line.hpp"
#include "program/control_input.hpp"
#include "program/file_messages.hpp"
#include "program/reports.hpp"
#include "program/run_files.hpp"
#include "program/run_record.hpp"
#include "program/stop_lines.hpp"
#include "program/warnings.hpp"
#include "textio/list_output.hpp"
#include "textio/unit_table.hpp"

namespace {

using namespace navsplice;

// Exit statuses of the program's own ends; diagnostics end with their level
// (4, 8 or 12).
constexpr int kNormalEnd = 0;
constexpr int kStopStatus = 1;  // a stop with a text is a failed run
constexpr int kUsageStatus = 2;  // also: files that cannot go together (RefusedFiles)
constexpr int kInputStatus = 3;  // a track file that fails the strict reading
constexpr int kSystemFailure = 12;

// Lines for standard error after the end of the run (command-line form).
struct Afterword {
  // Holds a single line, so a later assignment replaces an earlier one. main prints it after a
  // SpliceStop has been reported.
  std::optional<std::string> line;
};

// The run as the merge goes: the report on standard output and the output
// files, in the designed order.
class RunReport final : public SpliceHooks {
 public:
  // egiTimes: the EGI records as the merge reads them (command-line form).
  RunReport(textio::StandardOutputUnit& out, const program::CommandLine& commandLine,
            program::RunFiles& files, const TrackFileRecords& records,
            const program::EgiTimesRead* egiTimes, Afterword& afterword)
      : out_(out),
        commandLine_(commandLine),
        files_(files),
        records_(records),
        egiTimes_(egiTimes),
        afterword_(afterword) {}

  void readingOxts() override {
    program::printPhaseHeading(out_, "- Reading OXTS data");
    // The extra line appears only when the file was read as something other than plain numbers,
    // which leaves the report of a plain file as designed.
    if (records_.oxtsReadAs() != "plain numbers") {
      textio::writeListLine(out_, {textio::ListItem(files_.oxts.path() + ": " + records_.oxtsReadAs())});
    }
  }

  void oxtsTimeRunsBackwards(TrackView oxts, std::size_t sample) override {
    program::printInversionTime(out_, oxts.time[sample]);
    if (commandLine_.action != program::CommandLine::Action::Run) return;
    if (commandLine_.lenient) {
      afterword_.line = program::rolloverWarning(files_.oxts.path(), records_.oxtsLineOf(sample),
                                                 oxts.time[sample - 1], oxts.time[sample]);
    } else {
      afterword_.line = program::inversionLine(files_.oxts.path(), records_.oxtsLineOf(sample),
                                               oxts.time[sample - 1], oxts.time[sample]);
    }
  }

  void oxtsRead(TrackView oxts, const SpacingReport& report) override {
    program::printOxtsReport(out_, report);
    oxtsReport_ = report;
    if (report.count < 2 && egiTimes_ != nullptr) {
      afterword_.line = program::tooFewOxtsLine(files_.oxts.path(), oxts);
    }
  }

  void readingEgi() override {
    program::printPhaseHeading(out_, "- Reading EGI data");
    if (records_.egiReadAs() != "plain numbers") {
      textio::writeListLine(out_, {textio::ListItem(files_.egi.path() + ": " + records_.egiReadAs())});
    }
  }

  void egiMatched(TrackView egi, TrackView differences, bool readingEndedEarly) override {
    // The writers are called in the order in which connectRunFiles added them, which follows the
    // order of the formats.
    for (const auto& writer : files_.writers) writer->matched(egi, differences, readingEndedEarly);
  }

  void egiRead(const SpacingReport& report) override {
    program::printEgiReport(out_, report);
    if (report.count < 2 && egiTimes_ != nullptr) {
      afterword_.line = program::tooFewEgiLine(files_.egi.path(), oxtsReport_,
                                               static_cast<std::size_t>(report.count), *egiTimes_);
    }
  }

  void timeConstantChosen(double samples, double medianEgiSpacing) override {
    // Without --time-constant-seconds there is no conversion to tell about, and the report keeps
    // its designed lines.
    if (!commandLine_.timeConstantSeconds) return;
    char line[160];
    // %.6g keeps six significant digits, so 0.123456789 shows as 0.123457. Even three numbers with
    // sign and exponent, at most 13 characters each, leave room in the 160 bytes.
    std::snprintf(line, sizeof line,
                  "draping time constant: %.6g s = %.6g EGI samples (median EGI spacing %.6g s)",
                  *commandLine_.timeConstantSeconds, samples, medianEgiSpacing);
    textio::writeListLine(out_, {textio::ListItem(std::string(line))});
  }

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& summary) override {
    // The summary is printed after the writers return, so an exception from one of them leaves the
    // report without it.
    for (const auto& writer : files_.writers) writer->merged(rows, gaps, summary);
    program::printSummary(out_, summary);
  }

 private:
  textio::StandardOutputUnit& out_;
  const program::CommandLine& commandLine_;
  program::RunFiles& files_;
  const TrackFileRecords& records_;
  const program::EgiTimesRead* egiTimes_;
  Afterword& afterword_;
  SpacingReport oxtsReport_;
};

// Both branches write the banner and the echo, so this is called once per run, ahead of the other
// report lines.
program::ControlInput controlInputOf(textio::UnitTable& units,
                                     const program::CommandLine& commandLine) {
  if (commandLine.action == program::CommandLine::Action::ReadControlInput) {
    return program::readControlInput(units);
  }
  program::showControlInput(units, commandLine.control);
  return commandLine.control;
}

SpliceParameters parametersOf(const program::ControlInput& control,
                              const program::CommandLine& commandLine) {
  SpliceParameters parameters{control.gapThreshold, control.drapingTimeConstant,
                              control.heightColumn()};
  // The standard-input form keeps the designed capacity.
  if (commandLine.action == program::CommandLine::Action::Run) {
    parameters.maxRecords = commandLine.maxRecords;
    // 0.0 stands for "not given" here.
    parameters.timeConstantSeconds = commandLine.timeConstantSeconds.value_or(0.0);
    // In this case the control value serves only the echo and must not act as a second setting.
    // With --time-constant-seconds 2 the echo has already shown 2, and the merge gets
    // timeConstantSeconds 2 and drapingTimeConstant 0.
    if (commandLine.timeConstantSeconds) parameters.drapingTimeConstant = 0.0;
  }
  return parameters;
}

program::RecordedInput recordedInput(const TrackFile& file, std::optional<std::string> sha256) {
  program::RecordedInput input{file.path(), std::nullopt, std::move(sha256), "plain numbers"};
  // The test looks at the field, not the parameter, since the parameter has been moved from. Size
  // and hash go together: without a hash the size stays empty too.
  if (input.sha256) input.size = file.size();
  return input;
}

using InputHashes = std::pair<std::optional<std::string>, std::optional<std::string>>;

// The record of a run that ended well, written last (command-line form).
void writeRunRecord(const program::RunFiles& files, const program::CommandLine& commandLine,
                    const std::vector<std::string>& arguments, const SpliceOutcome& outcome,
                    InputHashes hashes, const std::pair<std::string, std::string>& readAs) {
  // The record points at commandLine and outcome instead of copying them, so both must stay alive
  // until runRecordJson has returned. files.runRecord must be set, which the caller checks.
  program::RunRecord record;
  record.version = program::versionNumber();
  record.arguments = arguments;
  record.oxts = recordedInput(files.oxts, std::move(hashes.first));
  record.egi = recordedInput(files.egi, std::move(hashes.second));
  record.oxts.readAs = readAs.first;
  record.egi.readAs = readAs.second;
  record.commandLine = &commandLine;
  record.outcome = &outcome;
  record.filesWritten = files.outputPaths;
  files.runRecord->beginWriting();
  files.runRecord->putRenderedRecords(program::runRecordJson(record));
}

void runSequence(textio::UnitTable& units, const program::CommandLine& commandLine,
                 const std::vector<std::string>& arguments, Afterword& afterword) {
  const program::ControlInput control = controlInputOf(units, commandLine);
  program::RunFiles files = program::connectRunFiles(units, commandLine, control);
  const TrackTimes times{commandLine.oxtsTimeFormat, commandLine.egiTimeFormat,
                         commandLine.gpsWeek};
  if (commandLine.action == program::CommandLine::Action::Run && commandLine.lenient) {
    for (const std::string& warning : program::warningsBeforeRun(files.oxts, files.egi, times)) {
      std::fprintf(stderr, "%s\n", warning.c_str());
    }
  }
  // The inputs' SHA-256 for the run record, taken while the merge runs.
  std::optional<parallel::BackgroundTask<InputHashes>> hashes;
  if (files.runRecord != nullptr) {
    hashes.emplace([&files] { return InputHashes{files.oxts.sha256(), files.egi.sha256()}; });
  }
  SpliceOutcome outcome;
  std::pair<std::string, std::string> readAs;  // how the OXTS and EGI files were read
  {
    // Both track files are read ahead from here on, the EGI file while the
    // OXTS track loads.
    const bool strict =
        commandLine.action == program::CommandLine::Action::Run && !commandLine.lenient;
    const bool run = commandLine.action == program::CommandLine::Action::Run;
    TrackFileRecords records(
        files.oxts, files.egi,
        strict ? TrackReading::Strict : run ? TrackReading::Lenient : TrackReading::Designed,
        {commandLine.oxtsColumns, commandLine.egiColumns}, times);
    readAs = {records.oxtsReadAs(), records.egiReadAs()};
    OutputSettings settings;
    if (run) {
      settings = {commandLine.date,
                  {commandLine.oxtsTimeFormat, commandLine.egiTimeFormat, commandLine.gpsWeek},
                  &records};
    }
    program::makeWriters(files, settings);
    // The command-line form says which EGI times it read when too few match.
    std::optional<program::EgiTimesRead> egiTimes;
    if (run) egiTimes.emplace(records.egi());
    RecordSource<kEgiRecordWidth>& egi = run ? *egiTimes : records.egi();
    RunReport report(units.standardOutput(), commandLine, files, records,
                     egiTimes ? &*egiTimes : nullptr, afterword);
    outcome = splice(records.oxts(), egi, parametersOf(control, commandLine), report);
  }
  if (files.runRecord != nullptr) {
    writeRunRecord(files, commandLine, arguments, outcome, hashes->result(), readAs);
  }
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
      // An empty result means that the program goes on; it covers ReadControlInput and Run.
      return std::nullopt;
  }
}

// In the command-line form, a line naming the file behind a diagnostic's
// unit (and the file's line, where known); the designed text is left as it
// is, and the standard-input form writes nothing more.
void sayFileOf(const program::CommandLine& commandLine, const textio::Diagnostic& diagnostic,
               std::size_t fileLine = 0) {
  if (commandLine.action != program::CommandLine::Action::Run) return;
  program::UnitPaths paths{commandLine.control.oxtsPath, commandLine.control.egiPath, {}};
  for (const program::OutputFile& output : program::outputFilesOf(commandLine)) {
    paths.outputs.emplace(output.unit, output.path);
  }
  if (const auto line = program::fileLineOf(diagnostic.lines, paths, fileLine)) {
    std::fprintf(stderr, "%s\n", line->c_str());
  }
}

// Ends the run; each failure met while the outputs were completed (a full
// disk) is followed by the line naming its file.
int endNamingFiles(textio::UnitTable& units, const program::CommandLine& commandLine,
                   int status) {
  const int ended = units.endRun(status);
  for (const textio::Diagnostic& failure : units.failuresAtEnd()) sayFileOf(commandLine, failure);
  return ended;
}

// Ends the run with a diagnostic, followed by the line naming its file.
int failWithFileLine(textio::UnitTable& units, const program::CommandLine& commandLine,
                     const textio::Diagnostic& diagnostic, std::size_t fileLine = 0) {
  const int status = units.failRun(diagnostic);
  sayFileOf(commandLine, diagnostic, fileLine);
  for (const textio::Diagnostic& failure : units.failuresAtEnd()) sayFileOf(commandLine, failure);
  return status;
}

// NAVSPLICE_HUGE_PAGES=never keeps the large arrays on ordinary pages,
// =always asks for huge pages for every block (for tests); otherwise they
// are asked for where they pay. The outputs are the same either way.
void takeHugePagesSetting() {
  const char* value = std::getenv("NAVSPLICE_HUGE_PAGES");
  if (value == nullptr) return;
  const std::string_view setting(value);
  if (setting == "never") setHugePages(HugePages::Never);
  if (setting == "always") setHugePages(HugePages::Always);
}

}  // namespace

int main(int argc, char** argv) {
  takeHugePagesSetting();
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

  if (commandLine.action == program::CommandLine::Action::ReadControlInput && ::isatty(0) == 1) {
    std::fprintf(stderr, "%s\n", program::terminalNotice().c_str());
  }

  textio::installSignalHandlers();
  textio::UnitTable units;
  Afterword afterword;
  try {
    runSequence(units, commandLine, std::vector<std::string>(argv, argv + argc), afterword);
    return endNamingFiles(units, commandLine, kNormalEnd);
  } catch (const program::RefusedFiles& refusal) {
    if (commandLine.action == program::CommandLine::Action::ReadControlInput) {
      return units.stopRun(refusal.what(), kUsageStatus);
    }
    const int status = units.endRun(kUsageStatus);
    std::fprintf(stderr, "%s\n", refusal.what());
    return status;
  } catch (const TrackProblemError& problem) {
    const int status = units.endRun(kInputStatus);
    std::fprintf(stderr, "navsplice: %s\n", problem.what());
    return status;
  } catch (const SpliceStop& stop) {
    const auto* limit = dynamic_cast<const RecordLimitStop*>(&stop);
    if (limit != nullptr && commandLine.action == program::CommandLine::Action::Run) {
      const bool oxts = limit->track() == RecordLimitStop::Track::Oxts;
      afterword.line = "navsplice: " +
                       (oxts ? commandLine.control.oxtsPath : commandLine.control.egiPath) +
                       (oxts ? ": more than " : ": ") + std::to_string(limit->limit()) +
                       (oxts ? " records" : " matched records") + ": --max-records " +
                       std::to_string(limit->limit()) +
                       " is the limit (raise it, or give 0 for none)";
    }
    const int status = units.stopRun(stop.what(), kStopStatus);
    if (afterword.line) std::fprintf(stderr, "%s\n", afterword.line->c_str());
    return status;
  } catch (const textio::RunFailure& failure) {
    return failWithFileLine(units, commandLine, failure.diagnostic);
  } catch (const TrackFileError& error) {
    return failWithFileLine(units, commandLine,
                            {static_cast<textio::DiagnosticLevel>(error.status()), error.lines()},
                            error.line());
  } catch (const Error& error) {
    // Any other failure of the library (an output format that finds no day
    // where the options said the times would give one): one line, the
    // outputs left as they were.
    const int status = units.endRun(kSystemFailure);
    std::fprintf(stderr, "navsplice: %s\n", error.what());
    return status;
  } catch (const textio::RunInterrupted& interruption) {
    units.endRun(128 + interruption.signal);  // files replaced whole are removed
    textio::endBySignal(interruption.signal);
  }
}
