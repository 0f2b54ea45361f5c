/*
 * Turns the unit number in a diagnostic's first line into a sentence that names the file behind
 * it. fileLineOf gets the number from unitOf, tries the output units first and then the two track
 * units, and returns nothing when neither fits; textio::plainWordsOf supplies the wording of the
 * failure.
 */
#include "program/file_messages.hpp"

#include <string_view>

#include "textio/diagnostics.hpp"

namespace navsplice::program {
namespace {

// The unit number a diagnostic's first line ends with: "(unit=NN)." or, for
// a failure of the system, "..., unit=NN).".
std::optional<int> unitOf(std::string_view line) {
  // The last "unit=" counts, so the same text earlier in the line, in a path for instance, is
  // passed over.
  const std::size_t at = line.rfind("unit=");
  if (at == std::string_view::npos) return std::nullopt;
  int unit = 0;
  std::size_t k = at + 5;
  if (k >= line.size() || line[k] < '0' || line[k] > '9') return std::nullopt;
  for (; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) unit = unit * 10 + (line[k] - '0');
  return unit;
}

}  // namespace

std::optional<std::string> fileLineOf(const std::vector<std::string>& diagnostic,
                                      const UnitPaths& paths, std::size_t line) {
  if (diagnostic.empty()) return std::nullopt;
  const auto unit = unitOf(diagnostic.front());
  if (!unit) return std::nullopt;
  if (const auto output = paths.outputs.find(*unit); output != paths.outputs.end()) {
    return "navsplice: " + output->second + ": " +
           textio::plainWordsOf(diagnostic.front(), textio::FileUse::Writing);
  }
  if (*unit != 10 && *unit != 11) return std::nullopt;
  const std::string& path = *unit == 10 ? paths.oxts : paths.egi;
  std::string text = "navsplice: " + path;
  if (line > 0) text.append(":").append(std::to_string(line));
  return text.append(": ").append(textio::plainWordsOf(diagnostic.front(), textio::FileUse::Reading));
}

std::string terminalNotice() {
  return "navsplice: reading the control input from the terminal (the EGI path, the OXTS "
         "path, then \"0 0 T|F GAP_THRESHOLD TIME_CONSTANT\"); 'navsplice --help' shows the "
         "command line";
}

}  // namespace navsplice::program
