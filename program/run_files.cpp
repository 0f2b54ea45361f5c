#include "program/run_files.hpp"

#include <algorithm>

#include "textio/diagnostics.hpp"

namespace navsplice::program {
namespace {

constexpr const char* kDesignedName = "navsplice";
constexpr const char* kRunRecordSuffix = ".run.json";

bool readsControlInput(const CommandLine& commandLine) {
  return commandLine.action == CommandLine::Action::ReadControlInput;
}

TrackFile connectTrackFile(textio::UnitTable& units, const CommandLine& commandLine,
                           const std::string& pathOrField, int unitNumber) {
  const std::string path =
      readsControlInput(commandLine) ? units.fileNameFor(pathOrField, unitNumber) : pathOrField;
  try {
    return TrackFile(path, unitNumber);
  } catch (const TrackFileError& error) {
    textio::raise({static_cast<textio::DiagnosticLevel>(error.status()), error.lines()});
  }
}

// The formats whose files the run writes: the designed form writes "coo"
// alone; the command-line form the formats asked for and the gap report.
std::vector<const OutputFormat*> formatsOf(const CommandLine& commandLine) {
  std::vector<const OutputFormat*> formats;
  if (readsControlInput(commandLine)) {
    formats.push_back(findOutputFormat("coo"));
    return formats;
  }
  for (const std::string& name : commandLine.formats) formats.push_back(findOutputFormat(name));
  if (const OutputFormat* gaps = findOutputFormat("gaps")) {
    if (std::find(formats.begin(), formats.end(), gaps) == formats.end()) formats.push_back(gaps);
  }
  return formats;
}

void refuseInputs(const RunFiles& files, const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    for (const TrackFile* input : {&files.oxts, &files.egi}) {
      if (!input->isSameFileAs(output)) continue;
      const char* kind = input == &files.oxts ? "OXTS" : "EGI";
      throw OutputIsInput("navsplice: the output " + output + " is the " + kind + " input " +
                          input->path() + " (the same file): nothing was written");
    }
  }
}

}  // namespace

RunFiles connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                         const ControlInput& control) {
  RunFiles files{connectTrackFile(units, commandLine, control.oxtsPath, kOxtsUnit),
                 connectTrackFile(units, commandLine, control.egiPath, kEgiUnit),
                 formatsOf(commandLine),
                 {},
                 {},
                 {},
                 nullptr};
  const bool designed = readsControlInput(commandLine);
  const std::string name = designed ? kDesignedName : commandLine.outputName;
  for (const OutputFormat* format : files.formats) {
    for (std::string_view suffix : format->suffixes) {
      files.outputPaths.push_back(outputPath(commandLine.outputDir, name + std::string(suffix)));
    }
  }
  if (!designed) files.outputPaths.push_back(outputPath(commandLine.outputDir, name + kRunRecordSuffix));
  refuseInputs(files, files.outputPaths);

  int unitNumber = kMergedUnit;
  std::size_t path = 0;
  for (const OutputFormat* format : files.formats) {
    for (std::size_t k = 0; k < format->suffixes.size(); ++k) {
      const std::string& outputFile = files.outputPaths[path++];
      textio::FileOutputUnit& unit = designed
                                         ? units.connectOutputFile(unitNumber++, outputFile)
                                         : units.connectReplacedFile(unitNumber++, outputFile);
      files.sinks.push_back(std::make_unique<UnitSink>(unit));
    }
  }
  if (!designed) {
    files.runRecord = &units.connectReplacedFile(kRunRecordUnit, files.outputPaths.back());
  }
  return files;
}

void makeWriters(RunFiles& files, const OutputSettings& settings) {
  std::vector<OutputSink*> sinks;
  for (const auto& sink : files.sinks) sinks.push_back(sink.get());
  files.writers = makeOutputWriters(files.formats, settings, sinks);
}

}  // namespace navsplice::program
