#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "navsplice/splice.hpp"
#include "program/command_line.hpp"

namespace navsplice::program {

// An input file as the run record names it: its path, and for an ordinary
// file its size and SHA-256 (hex) when it was opened.
struct RecordedInput {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
  std::string readAs;  // "plain numbers", or "CSV with a header (...): time=NAME ..."
};

// Everything NAME.run.json holds.
struct RunRecord {
  std::string version;
  std::vector<std::string> arguments;  // the command line, program name first
  RecordedInput oxts;
  RecordedInput egi;
  const CommandLine* commandLine = nullptr;
  const SpliceOutcome* outcome = nullptr;
  int exitStatus = 0;
  std::vector<std::string> filesWritten;
};

// The record as a JSON object (UTF-8, LF line ends); numbers as their
// shortest round-trip text, values that are not finite as null; bytes of a
// text that are not UTF-8 (a path is any bytes) as U+FFFD.
std::string runRecordJson(const RunRecord& record);

}  // namespace navsplice::program
