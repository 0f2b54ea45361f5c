#include "program/file_messages.hpp"

#include <cstring>
#include <string_view>

namespace navsplice::program {
namespace {

// The unit number a diagnostic's first line ends with: "(unit=NN)." or, for
// a failure of the system, "..., unit=NN).".
std::optional<int> unitOf(std::string_view line) {
  const std::size_t at = line.rfind("unit=");
  if (at == std::string_view::npos) return std::nullopt;
  int unit = 0;
  std::size_t k = at + 5;
  if (k >= line.size() || line[k] < '0' || line[k] > '9') return std::nullopt;
  for (; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) unit = unit * 10 + (line[k] - '0');
  return unit;
}

// The errno a failure of the system names ("errno=N").
std::optional<int> errnoOf(std::string_view line) {
  const std::size_t at = line.rfind("errno=");
  if (at == std::string_view::npos) return std::nullopt;
  int number = 0;
  for (std::size_t k = at + 6; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) {
    number = number * 10 + (line[k] - '0');
  }
  return number;
}

bool has(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos;
}

std::string plainWords(std::string_view line) {
  if (has(line, "STATUS specifier")) return "cannot open: No such file or directory";
  if (has(line, "for a directory")) return "cannot read: Is a directory";
  if (has(line, "FILE specifier")) return "cannot open: not a usable file name";
  if (has(line, "endfile record")) return "ends before a record that is needed";
  if (has(line, "Invalid decimal character")) return "text where a number is expected";
  if (has(line, "Real number")) return "a number out of the range of a double";
  if (has(line, "REPEAT count") || has(line, "Integer(kind")) return "an invalid repeat count";
  if (has(line, "character constant")) return "a quoted text where a number is expected";
  if (has(line, "complex constant")) return "a parenthesis where a number is expected";
  if (const auto number = errnoOf(line)) return std::string("cannot read: ") + std::strerror(*number);
  return "cannot be read";
}

}  // namespace

std::optional<std::string> fileLineOf(const std::vector<std::string>& diagnostic,
                                      const UnitPaths& paths, std::size_t line) {
  if (diagnostic.empty()) return std::nullopt;
  const auto unit = unitOf(diagnostic.front());
  if (!unit) return std::nullopt;
  if (const auto output = paths.outputs.find(*unit); output != paths.outputs.end()) {
    const auto number = errnoOf(diagnostic.front());
    return "navsplice: " + output->second + ": cannot write" +
           (number ? std::string(": ") + std::strerror(*number) : std::string());
  }
  if (*unit != 10 && *unit != 11) return std::nullopt;
  const std::string& path = *unit == 10 ? paths.oxts : paths.egi;
  std::string text = "navsplice: " + path;
  if (line > 0) text.append(":").append(std::to_string(line));
  return text.append(": ").append(plainWords(diagnostic.front()));
}

std::string terminalNotice() {
  return "navsplice: reading the control input from the terminal (the EGI path, the OXTS "
         "path, then \"0 0 T|F GAP_THRESHOLD TIME_CONSTANT\"); 'navsplice --help' shows the "
         "command line";
}

}  // namespace navsplice::program
