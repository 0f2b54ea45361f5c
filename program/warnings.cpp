/*
 * Turns suspicious times and column counts in the track files into one-line messages, which are
 * returned and not printed. The check before the run parses the first line of each file into
 * numbers and judges their count and the leading time. The two functions for a backward step in
 * time take the times from their caller and share one midnight test, so the hint and the warning
 * agree on what counts as a rollover.
 */
#include "program/warnings.hpp"

#include <cstdio>
#include <string_view>
#include <tuple>

#include "formats/track_checks.hpp"
#include "textio/real_text.hpp"

namespace navsplice::program {
namespace {

// The carriage return is included so that a line ending in CR LF does not leave one stuck to its
// last number.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// The plain numbers of a line; empty when a value is not a plain number.
std::vector<double> plainNumbers(std::string_view line) {
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at < line.size()) {
    if (isSeparator(line[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && !isSeparator(line[end])) ++end;
    double value = 0.0;
    if (textio::convertReal(line.substr(at, end - at), value).status !=
        textio::Conversion::Status::Ok) {
      // One value that does not convert discards the numbers already collected, so a header line
      // or a mixed line gives an empty list and not a misleading shorter count.
      return {};
    }
    numbers.push_back(value);
    at = end;
  }
  return numbers;
}

// Up to ten significant digits without trailing zeros: 59400.5 prints as "59400.5" and 24.0 as
// "24".
std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The first line of a track file that holds something: its number and its
// plain numbers.
struct FirstRecordLine {
  std::size_t line = 0;
  std::vector<double> numbers;
};

std::optional<FirstRecordLine> firstRecordLine(const TrackFile& file) {
  const std::optional<formats::FirstLine> first = formats::firstLineOf(file);
  if (!first) return std::nullopt;
  return FirstRecordLine{first->line, plainNumbers(first->text)};
}

}  // namespace

std::vector<std::string> warningsBeforeRun(const TrackFile& oxtsFile, const TrackFile& egiFile,
                                           const TrackTimes& times) {
  std::vector<std::string> warnings;
  const auto oxts = firstRecordLine(oxtsFile);
  const auto egi = firstRecordLine(egiFile);
  // Both counts must match, so one odd file alone says nothing about a swap; a line that failed to
  // convert has size 0 and cannot match.
  if (oxts && egi && oxts->numbers.size() == 8 && egi->numbers.size() == 7) {
    warnings.push_back("navsplice: warning: " + oxtsFile.path() + " line " +
                       std::to_string(oxts->line) +
                       " holds 8 numbers, as EGI records do, and " + egiFile.path() + " line " +
                       std::to_string(egi->line) +
                       " holds 7, as OXTS records do: are --egi and --oxts swapped?");
  }
  for (const auto& [file, first, base] : {std::tuple{&oxtsFile, &oxts, &times.oxts},
                                          std::tuple{&egiFile, &egi, &times.egi}}) {
    // The order of the tests matters: the optional and then the list are checked before element 0
    // is read. A first time of 99.9 passes silently, while 100 itself is reported.
    if (*base == "hours" && *first && !(*first)->numbers.empty() &&
        (*first)->numbers[0] >= 100.0) {
      warnings.push_back("navsplice: warning: " + file->path() + " line " +
                         std::to_string((*first)->line) + ": time " +
                         shortNumber((*first)->numbers[0]) +
                         " is 100 or more, which the time field cannot show: times must be "
                         "hours (are they seconds?)");
    }
  }
  return warnings;
}

bool looksLikeMidnight(double previous, double later) {
  // A step from 23.9997 to 0.0002 qualifies, one from 22.9 to 0.1 does not. The two ranges do not
  // overlap, so a match always means that time went down; NaN fails every comparison.
  return previous >= 23.0 && previous <= 24.0 && later >= 0.0 && later < 1.0;
}

// Gives a line for whatever times it is handed and adds the midnight hint only where it fits,
// whereas rolloverWarning returns nothing unless the times fit.
std::string inversionLine(const std::string& oxtsPath, std::size_t line, double previous,
                          double later) {
  std::string text = "navsplice: ";
  text += oxtsPath;
  if (line > 0) {
    text += ':';
    text += std::to_string(line);
  }
  text += ": the time runs backwards from ";
  text += shortNumber(previous);
  text += " to ";
  text += shortNumber(later);
  text += " h";
  if (looksLikeMidnight(previous, later)) {
    text += " (a midnight crossing? hours must keep counting past 24)";
  }
  return text;
}

std::optional<std::string> rolloverWarning(const std::string& oxtsPath, std::size_t line,
                                           double previous, double later) {
  if (!looksLikeMidnight(previous, later)) return std::nullopt;
  // The parentheses keep the choice to the line number alone; without them the joined text before
  // it would become part of the condition.
  return "navsplice: warning: " + oxtsPath + (line > 0 ? " line " + std::to_string(line) : "") +
         ": the time goes from " + shortNumber(previous) + " to " + shortNumber(later) +
         " h, as at midnight: times must keep counting past 24 h";
}

}  // namespace navsplice::program
