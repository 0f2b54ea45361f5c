#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "navsplice/formats.hpp"
#include "program/command_line.hpp"
#include "program/control_input.hpp"
#include "textio/unit_table.hpp"

namespace navsplice::program {

// Unit numbers of the output files (named in diagnostics): the designed
// "navsplice.coo" and "navsplice.dif", then the files of further formats in
// the order of the formats, and last the record of the run.
inline constexpr int kMergedUnit = 20;
inline constexpr int kDifferenceUnit = 21;
inline constexpr int kRunRecordUnit = 99;

// An output file of the run, connected as a unit of the run's table and
// seen by the output formats as a sink.
class UnitSink final : public OutputSink {
 public:
  explicit UnitSink(textio::FileOutputUnit& unit) : unit_(unit) {}
  void begin() override { unit_.beginWriting(); }
  void write(std::string_view bytes, bool deferred) override {
    unit_.putRenderedRecords(bytes, deferred);
  }

 private:
  textio::FileOutputUnit& unit_;
};

// The files of a run: the two track files, looked up and opened once, and
// the output files of the formats asked for, with their writers (made by
// makeWriters once the track files are being read).
struct RunFiles {
  TrackFile oxts;
  TrackFile egi;
  std::vector<const OutputFormat*> formats;
  std::vector<std::unique_ptr<UnitSink>> sinks;  // the files of the formats, in order
  std::vector<std::unique_ptr<OutputWriter>> writers;
  std::vector<std::string> outputPaths;  // in the order they are put in place
  textio::FileOutputUnit* runRecord = nullptr;  // the command-line form's
};

// Files that cannot go together in a run (an output that is one of the
// input files; from options, one file given as both tracks): refused
// before anything is written. what() is the line for standard error.
class RefusedFiles : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output file of a run and the unit it is connected as.
struct OutputFile {
  int unit;
  std::string path;
};

// The output files of a run in the order they are connected and put in
// place: each format's files in the order of the formats, and in the
// command-line form the gap report and, last, the record of the run.
std::vector<OutputFile> outputFilesOf(const CommandLine& commandLine);

// Connects the OXTS file, the EGI file and the output files, in this order;
// a failed connection ends the run before the later ones. Paths read from
// standard input are name fields and the outputs are "navsplice.coo" and
// "navsplice.dif" in the working directory, overwritten in place; paths given
// as arguments are taken as they are, and the outputs go to the output
// folder, each replaced whole when the run ends well. Raises RefusedFiles,
// before any output is touched, when an output names an input file or,
// from options, both tracks are one file.
RunFiles connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                         const ControlInput& control);

// Makes the writers of the formats' files.
void makeWriters(RunFiles& files, const OutputSettings& settings);

}  // namespace navsplice::program
