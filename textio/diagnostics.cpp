/*
 * Builds the diagnostics of a run as a severity level plus finished text lines, and turns such a
 * line back into plain words. The builders only return a Diagnostic; throwing it is left to raise,
 * so a caller can also keep or print one without ending the run. plainWordsOf recognises a line by
 * fragments of the wording composed here, so a changed text needs the matching search changed with
 * it.
 */
#include "textio/diagnostics.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace navsplice::textio {
namespace {

std::string unitSuffix(int unitNumber) { return "(unit=" + std::to_string(unitNumber) + ")."; }

// Nothing is put between front and the suffix, so each front text must bring its own trailing
// blank: "Invalid LOGICAL input " with unit 5 ends as "input (unit=5).".
Diagnostic oneLine(DiagnosticLevel level, std::string_view front, int unitNumber) {
  return {level, {std::string(front) + unitSuffix(unitNumber)}};
}

// Changes ASCII letters only, whatever the locale: "1.5E+400" is shown as "1.5e+400".
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Diagnostic missingFileDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Error,
                 "The value of the STATUS specifier in an OPEN statement does not match the file "
                 "status ",
                 unitNumber);
}

Diagnostic directoryDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Error, "An I/O statement cannot be executed for a directory ",
                 unitNumber);
}

Diagnostic invalidNameDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Error,
                 "The value of the FILE specifier in an OPEN statement is invalid ", unitNumber);
}

Diagnostic endOfFileDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Serious, "An endfile record was detected in a READ statement ",
                 unitNumber);
}

// Position counts from 0 for the marker: position 3 gives three blanks and then '?', which stands
// under the fourth character of the echoed record.
Diagnostic invalidCharacterDiagnostic(int unitNumber, char character, std::uint64_t position,
                                      std::string_view record) {
  Diagnostic d{DiagnosticLevel::Warning, {}};
  std::string text = "Invalid decimal character ";
  text += character;
  text += " was detected ";
  d.lines.push_back(text + unitSuffix(unitNumber));
  d.lines.push_back("(the relative position causing an error in a record = " +
                    std::to_string(position) + " )");
  d.lines.emplace_back(record.substr(0, std::min(record.size(), kEchoLimit)));
  std::string marker;
  // The marker line never outgrows the echo limit. Position 65535 still gets its '?' as character
  // 65536; from 65536 on the character lies beyond the echoed part, so the line is blanks only.
  if (position < kEchoLimit) {
    marker.assign(static_cast<std::size_t>(position), ' ');
    marker += '?';
  } else {
    marker.assign(kEchoLimit, ' ');
  }
  d.lines.push_back(std::move(marker));
  return d;
}

Diagnostic realOutOfRangeDiagnostic(int unitNumber, std::string_view valueText) {
  return oneLine(DiagnosticLevel::Error,
                 "Real number (" + lowerCase(valueText) + ")is out of range ", unitNumber);
}

Diagnostic integerOutOfRangeDiagnostic(int unitNumber, std::string_view countText) {
  return oneLine(DiagnosticLevel::Error,
                 "Integer(kind=1), integer(kind=2) or integer(kind=4) number (" +
                     std::string(countText) + ")is out of range ",
                 unitNumber);
}

Diagnostic characterConstantDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Warning,
                 "A LIST-DIRECTED input data item for a non-character list item is a character "
                 "constant ",
                 unitNumber);
}

Diagnostic complexConstantDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Error,
                 "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input "
                 "data ",
                 unitNumber);
}

Diagnostic invalidRepeatDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Error,
                 "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data ",
                 unitNumber);
}

Diagnostic invalidLogicalDiagnostic(int unitNumber) {
  return oneLine(DiagnosticLevel::Warning, "Invalid LOGICAL input ", unitNumber);
}

Diagnostic systemFailureDiagnostic(int unitNumber, std::string_view operation, int errorNumber) {
  // The description is copied into a string at once, because a later strerror call may overwrite
  // its buffer.
  std::string text = std::strerror(errorNumber);
  text += " (";
  text += operation;
  // errnoOf reads this number back, so the "errno=" spelling and the non-digit after the number
  // must stay.
  text += ", errno=" + std::to_string(errorNumber) + ", unit=" + std::to_string(unitNumber) + ").";
  return {DiagnosticLevel::Serious, {text}};
}

void raise(Diagnostic diagnostic) { throw RunFailure{std::move(diagnostic)}; }

namespace {

bool has(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos;
}

// The errno a failure of the system names ("errno=N").
std::optional<int> errnoOf(std::string_view line) {
  // The last "errno=" is taken, since the description and the operation stand before the number.
  // In "(write, errno=28, unit=6)." the digits end at the comma and give 28; with no digits the
  // result is 0, not nullopt.
  const std::size_t at = line.rfind("errno=");
  if (at == std::string_view::npos) return std::nullopt;
  int number = 0;
  for (std::size_t k = at + 6; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) {
    number = number * 10 + (line[k] - '0');
  }
  return number;
}

}  // namespace

// The first matching fragment decides, and the comparison is case-sensitive. The use matters only
// when no fragment matches.
std::string plainWordsOf(std::string_view line, FileUse use) {
  if (has(line, "STATUS specifier")) return "cannot open: No such file or directory";
  if (has(line, "for a directory")) return "cannot read: Is a directory";
  if (has(line, "FILE specifier")) return "cannot open: not a usable file name";
  if (has(line, "endfile record")) return "ends before a record that is needed";
  if (has(line, "Invalid decimal character")) return "text where a number is expected";
  if (has(line, "Real number")) return "a number out of the range of a double";
  // Two builders share this answer: a malformed count and one too large for its integer kind.
  if (has(line, "REPEAT count") || has(line, "Integer(kind")) return "an invalid repeat count";
  if (has(line, "character constant")) return "a quoted text where a number is expected";
  if (has(line, "complex constant")) return "a parenthesis where a number is expected";
  const bool writing = use == FileUse::Writing;
  // The description is made anew from the number, which drops the operation and unit: errno 2 when
  // reading gives "cannot read: No such file or directory".
  if (const auto number = errnoOf(line)) {
    return std::string(writing ? "cannot write: " : "cannot read: ") + std::strerror(*number);
  }
  // Reached by a line with neither a known fragment nor an errno, such as the one for invalid
  // LOGICAL input.
  return writing ? "cannot be written" : "cannot be read";
}

}  // namespace navsplice::textio
