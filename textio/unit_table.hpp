#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"
#include "textio/output_units.hpp"

namespace navsplice::textio {

// Longest answer taken from standard input for the file-name question.
inline constexpr std::size_t kAnswerLength = 255;

// The file name of a name field: trailing blanks removed, leading blanks
// kept. Empty when the field is all blanks.
std::string trimmedFileName(std::string_view field);

// A name is invalid when a '/' or '\' is followed by '/', is preceded by a
// blank, or stands in the field's last column, or when it holds a NUL byte
// (no file of such a name can be opened).
bool isValidFileName(std::string_view name, std::size_t fieldLength);

// Raises the missing-file diagnostic when nothing of that name exists
// (another failure to look at it is left to the opening).
void requireExistingFile(const std::string& name, int unitNumber);

// The units of one run: the standard streams and a table from unit number to
// file connection, and the single way out of the run, which finishes and
// cuts every output file in the order of the unit numbers.
class UnitTable {
 public:
  UnitTable(int inputFd = 0, int outputFd = 1, int errorFd = 2);

  InputUnit& standardInput() { return standardInput_; }
  StandardOutputUnit& standardOutput() { return standardOutput_; }

  // The file name of a name field: the field with its trailing blanks
  // removed, asked for on standard output when the field is blank. Raises
  // the invalid-name diagnostic of the unit.
  std::string fileNameFor(std::string_view nameField, int unitNumber);

  // Connects a file that must exist, named by a name field (asked for on
  // standard output when the field is blank); it is opened at its first
  // read. Returns only when it succeeded.
  InputUnit& connectExistingFile(int unitNumber, std::string_view nameField);
  // The same for a file name given as it is (no name field to trim or check).
  InputUnit& connectExistingPath(int unitNumber, std::string path);
  // Connects an output file: created empty at once when missing, otherwise
  // overwritten from its first byte at the first write.
  FileOutputUnit& connectOutputFile(int unitNumber, std::string path);
  // Connects an output file replaced whole when the run ends with status 0
  // (every such file finished and closed first, then each renamed in the
  // order of the unit numbers), and removed on every other end.
  FileOutputUnit& connectReplacedFile(int unitNumber, std::string path);

  // A connected unit; the caller guarantees it was connected.
  InputUnit& input(int unitNumber) { return *inputs_.at(unitNumber); }
  FileOutputUnit& output(int unitNumber) { return *outputs_.at(unitNumber); }

  // The ends of a run; each returns the exit status for main to return.
  // Files replaced whole are put in place only by endRun(0).
  // stopRun writes the text (when not empty) as one line on standard error.
  int stopRun(std::string_view text, int status);
  int failRun(const Diagnostic& diagnostic);
  int endRun(int status);
  // The failures met by endRun while it completed the output files (each
  // also written on standard error), for a caller that says more of them.
  const std::vector<Diagnostic>& failuresAtEnd() const { return failuresAtEnd_; }

 private:
  std::string askForFileName(int unitNumber);
  void writeErrorLine(std::string_view line);

  InputUnit standardInput_;
  StandardOutputUnit standardOutput_;
  StandardErrorUnit standardError_;
  bool sharedConsole_ = false;
  std::map<int, std::unique_ptr<InputUnit>> inputs_;
  std::map<int, std::unique_ptr<FileOutputUnit>> outputs_;
  std::vector<Diagnostic> failuresAtEnd_;
};

// SIGINT and SIGTERM set pendingInterruption and interrupt blocking calls;
// SIGPIPE is ignored so that a closed pipe is a failed write.
void installSignalHandlers();

// Ends the process by the signal that interrupted the run.
[[noreturn]] void endBySignal(int signalNumber);

}  // namespace navsplice::textio
