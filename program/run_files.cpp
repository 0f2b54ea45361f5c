/*
 * Works out which files a run reads and writes, and ties them to the unit table. outputFilesOf
 * computes units and paths without opening anything; connectRunFiles opens the inputs, checks them
 * against those paths and only then connects the outputs. makeWriters comes after it, because it
 * hands the connected sinks to the formats by position.
 */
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
  // The gap report is added once: "coo" alone becomes "coo", "gaps", while a list that already
  // holds "gaps" keeps its order. The check compares pointers, not names.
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
      throw RefusedFiles("navsplice: the output " + output + " is the " + kind + " input " +
                          input->path() + " (the same file): nothing was written");
    }
  }
}

}  // namespace

std::vector<OutputFile> outputFilesOf(const CommandLine& commandLine) {
  const bool designed = readsControlInput(commandLine);
  const std::string name = designed ? kDesignedName : commandLine.outputName;
  std::vector<OutputFile> outputs;
  // Numbers run on across formats and suffixes: a format with two files followed by one with a
  // single file takes 20, 21 and 22. They have to stay below kRunRecordUnit.
  int unitNumber = kMergedUnit;
  for (const OutputFormat* format : formatsOf(commandLine)) {
    for (std::string_view suffix : format->suffixes) {
      outputs.push_back(
          {unitNumber++, outputPath(commandLine.outputDir, name + std::string(suffix))});
    }
  }
  // The record has to stay the last entry: connectRunFiles takes it with outputs.back() and counts
  // the formats' files as size() - 1.
  if (!designed) {
    outputs.push_back({kRunRecordUnit, outputPath(commandLine.outputDir, name + kRunRecordSuffix)});
  }
  return outputs;
}

RunFiles connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                         const ControlInput& control) {
  // A braced list is evaluated left to right, so the OXTS file is connected before the EGI file.
  RunFiles files{connectTrackFile(units, commandLine, control.oxtsPath, kOxtsUnit),
                 connectTrackFile(units, commandLine, control.egiPath, kEgiUnit),
                 formatsOf(commandLine),
                 {},
                 {},
                 {},
                 nullptr};
  const bool designed = readsControlInput(commandLine);
  // An OXTS file read as EGI records too (CSV fits both) would merge with
  // itself, with no word: in the command-line form that is refused.
  if (!designed && files.oxts.isSameFileAs(files.egi.path())) {
    throw RefusedFiles("navsplice: the OXTS input " + files.oxts.path() + " and the EGI input " +
                       files.egi.path() + " are the same file: nothing was written");
  }
  const std::vector<OutputFile> outputs = outputFilesOf(commandLine);
  // These paths include the run record's, so it too is checked against the inputs and later
  // appears in its own list of files.
  for (const OutputFile& output : outputs) files.outputPaths.push_back(output.path);
  refuseInputs(files, files.outputPaths);

  // The return type is spelled out to keep a reference: the sinks and runRecord refer to the unit
  // itself, which has to outlive them.
  const auto connect = [&](const OutputFile& output) -> textio::FileOutputUnit& {
    return designed ? units.connectOutputFile(output.unit, output.path)
                    : units.connectReplacedFile(output.unit, output.path);
  };
  // The formats' files, then (command-line form) the run record.
  const std::size_t formatFiles = designed ? outputs.size() : outputs.size() - 1;
  for (std::size_t k = 0; k < formatFiles; ++k) {
    files.sinks.push_back(std::make_unique<UnitSink>(connect(outputs[k])));
  }
  // In the control-input form runRecord stays null, which main.cpp takes as the sign to skip the
  // hashes and the record.
  if (!designed) files.runRecord = &connect(outputs.back());
  return files;
}

void makeWriters(RunFiles& files, const OutputSettings& settings) {
  // Only bare pointers are passed on; files.sinks keeps ownership. RunFiles declares the writers
  // after the sinks, so they are destroyed first.
  std::vector<OutputSink*> sinks;
  for (const auto& sink : files.sinks) sinks.push_back(sink.get());
  files.writers = makeOutputWriters(files.formats, settings, sinks);
}

}  // namespace navsplice::program
