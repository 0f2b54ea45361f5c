#pragma once
#include <optional>
#include <string>
#include <vector>

namespace navsplice::program {

// Warnings for likely mistakes, given in the command-line form with
// --lenient only (the strict reading stops there instead): each
// is one line that names the file and the line, written to standard error;
// the run itself goes on unchanged.

// The first line of a track file that holds anything but separators: its
// number (from 1) and the plain numbers on it (empty when one of its values
// is not a plain number).
struct FirstRecordLine {
  int lineNumber = 0;
  std::vector<double> numbers;
};
std::optional<FirstRecordLine> firstRecordLine(const std::string& path);

// Warnings about the two track files before the run: an OXTS file whose
// first record line holds 8 numbers while the EGI file's holds 7 (swapped
// files), and a first time of 100 or more (seconds instead of hours).
std::vector<std::string> warningsBeforeRun(const std::string& oxtsPath,
                                           const std::string& egiPath);

// Whether a time inversion from `previous` to `later` looks like a
// midnight rollover (23..24 h to 0..1 h).
bool looksLikeMidnight(double previous, double later);

// The line that follows the stop " *** time inversion" in the strict
// reading: the file, the line (0: not known), both times, and the rollover
// hint where it looks like one.
std::string inversionLine(const std::string& oxtsPath, std::size_t line, double previous,
                          double later);

// The warning for a time inversion from `previous` to `later` at OXTS
// record `record` (from 0), when it looks like a midnight rollover.
std::optional<std::string> rolloverWarning(const std::string& oxtsPath, std::size_t record,
                                           double previous, double later);

}  // namespace navsplice::program
