#include "program/run_files.hpp"

#include "textio/diagnostics.hpp"

namespace navsplice::program {
namespace {

TrackFile connectTrackFile(textio::UnitTable& units, const CommandLine& commandLine,
                           const std::string& pathOrField, int unitNumber) {
  const std::string path = commandLine.action == CommandLine::Action::ReadControlInput
                               ? units.fileNameFor(pathOrField, unitNumber)
                               : pathOrField;
  try {
    return TrackFile(path, unitNumber);
  } catch (const TrackFileError& error) {
    textio::raise({static_cast<textio::DiagnosticLevel>(error.status()), error.lines()});
  }
}

}  // namespace

RunFiles connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                         const ControlInput& control) {
  RunFiles files{connectTrackFile(units, commandLine, control.oxtsPath, kOxtsUnit),
                 connectTrackFile(units, commandLine, control.egiPath, kEgiUnit),
                 {},
                 {}};
  const OutputFormat& coo = *findOutputFormat("coo");
  std::vector<OutputSink*> sinks;
  int unitNumber = kMergedUnit;
  for (std::string_view suffix : coo.suffixes) {
    const std::string name = std::string(kDefaultOutputName) + std::string(suffix);
    textio::FileOutputUnit& unit =
        units.connectOutputFile(unitNumber++, outputPath(commandLine.outputDir, name));
    files.sinks.push_back(std::make_unique<UnitSink>(unit));
    sinks.push_back(files.sinks.back().get());
  }
  files.writers.push_back(coo.makeWriter({}, sinks));
  return files;
}

}  // namespace navsplice::program
