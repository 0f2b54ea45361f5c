#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"
#include "textio/output_units.hpp"
#include "textio/spool.hpp"

namespace navsplice::textio {

// Length of the name fields of the control input.
inline constexpr std::size_t kNameFieldLength = 72;
// Longest answer taken from standard input for the file-name question.
inline constexpr std::size_t kAnswerLength = 255;

// The file name of a name field: trailing blanks removed, leading blanks
// kept. Empty when the field is all blanks; nullopt-like "invalid" is
// reported through isValidFileName.
std::string trimmedFileName(std::string_view field);

// A name is invalid when a '/' or '\' is followed by '/', is preceded by a
// blank, or stands in the field's last column, or when it holds a NUL byte
// (no file of such a name can be opened).
bool isValidFileName(std::string_view name, std::size_t fieldLength);

// Every stream and file of one run, and the single way out of it.
class Connections {
 public:
  Connections(int inputFd = 0, int outputFd = 1, int errorFd = 2);

  InputUnit& standardInput() { return standardInput_; }
  StandardOutputUnit& standardOutput() { return standardOutput_; }

  // Connections in the order of the run: the two track files, the two
  // output files, the spool. Each returns only when it succeeded.
  void connectTrackFile(int unitNumber, std::string_view nameField);
  void connectOutputFile(int unitNumber, std::string path);
  void connectSpool() { spoolConnected_ = true; }

  InputUnit& oxtsTrack() { return *oxtsTrack_; }
  InputUnit& egiTrack() { return *egiTrack_; }
  FileOutputUnit& mergedOutput() { return mergedOutput_; }
  FileOutputUnit& differenceOutput() { return differenceOutput_; }
  SpoolFile& spool() { return spool_; }

  // The ends of a run; each returns the exit status for main to return.
  int stopRun(std::string_view text);
  int failRun(const Diagnostic& diagnostic);
  int endRun(int status);

 private:
  std::string fileNameFor(std::string_view nameField, int unitNumber);
  std::string askForFileName(int unitNumber);
  void writeErrorLine(std::string_view line);

  InputUnit standardInput_;
  StandardOutputUnit standardOutput_;
  StandardErrorUnit standardError_;
  bool sharedConsole_ = false;
  std::unique_ptr<InputUnit> oxtsTrack_;
  std::unique_ptr<InputUnit> egiTrack_;
  FileOutputUnit mergedOutput_{unit::kMergedOutput};
  FileOutputUnit differenceOutput_{unit::kDifferenceOutput};
  SpoolFile spool_;
  bool spoolConnected_ = false;
};

// SIGINT and SIGTERM set pendingInterruption and interrupt blocking calls;
// SIGPIPE is ignored so that a closed pipe is a failed write.
void installSignalHandlers();

// Ends the process by the signal that interrupted the run.
[[noreturn]] void endBySignal(int signalNumber);

}  // namespace navsplice::textio
