#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navsplice::textio {

// The severity of a diagnostic; its value is the exit status of the run.
enum class DiagnosticLevel { Warning = 4, Error = 8, Serious = 12 };

// A diagnostic as written to standard error: the text line, and for an
// invalid character the three lines that show where it stands.
struct Diagnostic {
  DiagnosticLevel level;
  std::vector<std::string> lines;
};

// Thrown to end the run with a diagnostic; caught by the driver, which ends
// the run through failRun.
struct RunFailure {
  Diagnostic diagnostic;
};

// Thrown when SIGINT or SIGTERM arrived: the run ends, then the process ends
// by that signal.
struct RunInterrupted {
  int signal;
};

// Unit numbers of the standard streams.
namespace unit {
inline constexpr int kStandardInput = 5;
inline constexpr int kStandardOutput = 6;
}  // namespace unit

// The longest part of an input line shown by the invalid-character
// diagnostic; the line of blanks with its marker is cut at the same column.
inline constexpr std::size_t kEchoLimit = 65536;

Diagnostic missingFileDiagnostic(int unitNumber);                      // 105
Diagnostic directoryDiagnostic(int unitNumber);                        // 72
Diagnostic invalidNameDiagnostic(int unitNumber);                      // 102
Diagnostic endOfFileDiagnostic(int unitNumber);                        // 21
Diagnostic invalidCharacterDiagnostic(int unitNumber, char character,  // 173
                                      std::uint64_t position, std::string_view record);
Diagnostic realOutOfRangeDiagnostic(int unitNumber, std::string_view valueText);     // 176
Diagnostic integerOutOfRangeDiagnostic(int unitNumber, std::string_view countText);  // 171
Diagnostic characterConstantDiagnostic(int unitNumber);                              // 182
Diagnostic complexConstantDiagnostic(int unitNumber);                                // 184
Diagnostic invalidRepeatDiagnostic(int unitNumber);                                  // 185
Diagnostic invalidLogicalDiagnostic(int unitNumber);                                 // 1202
// The system refused an operation: its description, the operation, errno.
Diagnostic systemFailureDiagnostic(int unitNumber, std::string_view operation, int errorNumber);

[[noreturn]] void raise(Diagnostic diagnostic);

// What the text line of a diagnostic about a file says, in plain words:
// "cannot open: No such file or directory", "text where a number is
// expected", or for a failure of the system "cannot read: " (an input) or
// "cannot write: " (an output) and the system's description.
enum class FileUse { Reading, Writing };
std::string plainWordsOf(std::string_view diagnosticLine, FileUse use);

}  // namespace navsplice::textio
