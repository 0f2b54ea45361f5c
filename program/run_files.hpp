#pragma once
#include <memory>
#include <string>
#include <vector>

#include "navsplice/formats.hpp"
#include "program/command_line.hpp"
#include "program/control_input.hpp"
#include "textio/unit_table.hpp"

namespace navsplice::program {

// Unit numbers of the output files (named in diagnostics).
inline constexpr int kMergedUnit = 20;
inline constexpr int kDifferenceUnit = 21;
inline constexpr const char* kDefaultOutputName = "navsplice";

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
// the output files of the formats asked for, with their writers.
struct RunFiles {
  TrackFile oxts;
  TrackFile egi;
  std::vector<std::unique_ptr<UnitSink>> sinks;
  std::vector<std::unique_ptr<OutputWriter>> writers;
};

// Connects the OXTS file, the EGI file and the output files, in this order;
// a failed connection ends the run before the later ones. Paths read from
// standard input are name fields; paths given as arguments are taken as
// they are, and the output files go to the output folder.
RunFiles connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                         const ControlInput& control);

}  // namespace navsplice::program
