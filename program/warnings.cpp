/*
 * Finds likely mistakes in the track files and words the messages about them; printing is left to
 * the caller. Before the run, warningsBeforeRun looks at the first record line of both files, as
 * firstRecordLine finds it in a bounded prefix. For times that run backwards, looksLikeMidnight
 * decides whether inversionLine adds its hint and whether rolloverWarning gives a warning at all.
 * The functions share no state and open the files by path, apart from any other reader.
 */
#include "program/warnings.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string_view>

#include "textio/real_text.hpp"

namespace navsplice::program {
namespace {

constexpr std::size_t kPrefixBytes = 64 * 1024;

// The carriage return counts as a separator, so files with CRLF line ends read the same and a line
// holding only "\r" is blank.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

bool holdsSomething(std::string_view line) {
  for (char c : line) {
    if (!isSeparator(c)) return true;
  }
  return false;
}

// The plain numbers of a line; empty when a value is not a plain number.
std::vector<double> plainNumbers(std::string_view line) {
  // A run of separators counts as one: "1,,2" gives two numbers, not three.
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
      // One value that fails drops those already read, so "1 2 x" gives no numbers rather than
      // passing for a record of two.
      return {};
    }
    numbers.push_back(value);
    at = end;
  }
  return numbers;
}

std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The number of the line on which record `record` (from 0) starts, when
// every record takes one line.
int lineOfRecord(const std::string& path, std::size_t record) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  std::size_t records = 0;
  while (std::getline(in, line)) {
    ++number;
    if (holdsSomething(line) && records++ == record) return number;
  }
  return 0;
}

}  // namespace

std::optional<FirstRecordLine> firstRecordLine(const std::string& path) {
  // Only an ordinary file can be read twice: a FIFO or pipe would lose the
  // bytes read here, and the run would read the rest.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Only a bounded prefix is read: a first line of any length then costs
  // no more than that.
  std::ifstream in(path, std::ios::binary);
  std::string prefix(kPrefixBytes, '\0');
  in.read(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  prefix.resize(static_cast<std::size_t>(in.gcount()));
  // A read that fills the prefix counts as not having reached the end, even if the file stops
  // exactly there. A file that cannot be opened leaves the prefix empty, and the loop below does
  // not run.
  const bool wholeFile = prefix.size() < kPrefixBytes;
  std::size_t from = 0;
  for (int number = 1; from < prefix.size(); ++number) {
    std::size_t end = prefix.find('\n', from);
    if (end == std::string::npos) {
      if (!wholeFile) return std::nullopt;  // the line goes on past the prefix
      end = prefix.size();
    }
    const std::string_view line(prefix.data() + from, end - from);
    // For a last line without a line end this goes one past the size, which ends the loop.
    from = end + 1;
    if (holdsSomething(line)) return FirstRecordLine{number, plainNumbers(line)};
  }
  return std::nullopt;
}

std::vector<std::string> warningsBeforeRun(const std::string& oxtsPath,
                                           const std::string& egiPath) {
  std::vector<std::string> warnings;
  const auto oxts = firstRecordLine(oxtsPath);
  const auto egi = firstRecordLine(egiPath);
  // Both counts must be swapped; one odd file alone gives no warning. A header line has no plain
  // numbers and so cannot match.
  if (oxts && egi && oxts->numbers.size() == 8 && egi->numbers.size() == 7) {
    warnings.push_back("navsplice: warning: " + oxtsPath + " line " +
                       std::to_string(oxts->lineNumber) +
                       " holds 8 numbers, as EGI records do, and " + egiPath + " line " +
                       std::to_string(egi->lineNumber) +
                       " holds 7, as OXTS records do: are --egi and --oxts swapped?");
  }
  for (const auto& [path, first] : {std::pair{oxtsPath, oxts}, std::pair{egiPath, egi}}) {
    // The empty test must come before numbers[0]. Noon in seconds, 43200, is caught; a first time
    // in seconds below 100 is not.
    if (first && !first->numbers.empty() && first->numbers[0] >= 100.0) {
      warnings.push_back("navsplice: warning: " + path + " line " +
                         std::to_string(first->lineNumber) + ": time " +
                         shortNumber(first->numbers[0]) +
                         " is 100 or more, which the time field cannot show: times must be "
                         "hours (are they seconds?)");
    }
  }
  return warnings;
}

bool looksLikeMidnight(double previous, double later) {
  // 24.0 itself still counts as before midnight, but 1.0 no longer as after it: 23.9997 to 0.0003
  // matches, 23.5 to 1.0 does not.
  return previous >= 23.0 && previous <= 24.0 && later >= 0.0 && later < 1.0;
}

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

std::optional<std::string> rolloverWarning(const std::string& oxtsPath, std::size_t record,
                                           double previous, double later) {
  // Tested first, so the file is read again for the line number only when there is a warning to
  // give.
  if (!looksLikeMidnight(previous, later)) return std::nullopt;
  return "navsplice: warning: " + oxtsPath + " line " +
         std::to_string(lineOfRecord(oxtsPath, record)) + ": the time goes from " +
         shortNumber(previous) + " to " + shortNumber(later) +
         " h, as at midnight: times must keep counting past 24 h";
}

}  // namespace navsplice::program
