#pragma once
#include <optional>
#include <string>
#include <vector>

#include "navsplice/formats.hpp"

namespace navsplice::program {

// Warnings for likely mistakes, given in the command-line form with
// --lenient only (the strict reading stops there instead): each
// is one line that names the file and the line, written to standard error;
// the run itself goes on unchanged.

// Warnings about the two track files before the run, from the first line
// that holds something in each file's first 64 KiB, read through the
// descriptor the run reads (nothing for a FIFO or a device, whose bytes can
// be read once): an OXTS file whose first line holds 8 numbers while the
// EGI file's holds 7 (swapped files), and a first time of 100 or more in a
// file whose times are hours (seconds instead of hours).
std::vector<std::string> warningsBeforeRun(const TrackFile& oxts, const TrackFile& egi,
                                           const TrackTimes& times);

// Whether a time inversion from `previous` to `later` looks like a
// midnight rollover (23..24 h to 0..1 h).
bool looksLikeMidnight(double previous, double later);

// The line that follows the stop " *** time inversion" in the strict
// reading: the file, the line (0: not known), both times, and the rollover
// hint where it looks like one.
std::string inversionLine(const std::string& oxtsPath, std::size_t line, double previous,
                          double later);

// The warning for a time inversion from `previous` to `later` on line
// `line` of the OXTS file (0: not known), when it looks like a midnight
// rollover.
std::optional<std::string> rolloverWarning(const std::string& oxtsPath, std::size_t line,
                                           double previous, double later);

}  // namespace navsplice::program
