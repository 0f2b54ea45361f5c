#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace navsplice::program {

// The paths of the units a diagnostic may name, for the line that follows
// it in the command-line form.
struct UnitPaths {
  std::string oxts;  // unit 10
  std::string egi;   // unit 11
  std::map<int, std::string> outputs;  // the output files' units
};

// The line that names, in plain words, the file behind a diagnostic's unit
// ("navsplice: egi.txt: cannot open: No such file or directory",
// "navsplice: out/navsplice.coo: cannot write: No space left on device"),
// and the file's line where the reading knows it (line > 0: "navsplice:
// oxts.txt:3: text where a number is expected"), or nothing when the
// diagnostic names no file of the run.
std::optional<std::string> fileLineOf(const std::vector<std::string>& diagnostic,
                                      const UnitPaths& paths, std::size_t line = 0);

// Said once on standard error when the control input is read from a
// terminal.
std::string terminalNotice();

}  // namespace navsplice::program
