#include "textio/unit_table.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <span>
#include <vector>

#include "parallel/halves.hpp"
#include "textio/interruption.hpp"

namespace navsplice::textio {
namespace {

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// Compares the terminal device numbers rather than the descriptors, so two separate openings of
// one terminal still match. A failed fstat counts as separate consoles.
bool sameConsole(int outputFd, int errorFd) {
  if (!::isatty(outputFd) || !::isatty(errorFd)) return false;
  struct stat out {}, err {};
  if (::fstat(outputFd, &out) != 0 || ::fstat(errorFd, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

// Only stores the number, since little else is allowed inside a signal handler; a later signal
// overwrites an earlier one.
extern "C" void onInterruption(int signalNumber) { pendingInterruption = signalNumber; }

void blockInterruptions(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(how, &set, nullptr);
}

}  // namespace

std::string trimmedFileName(std::string_view field) {
  std::size_t end = field.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  return std::string(field.substr(0, end + 1));
}

bool isValidFileName(std::string_view name, std::size_t fieldLength) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '\0') return false;
    if (!isPathSeparator(c)) continue;
    if (i + 1 < name.size() && name[i + 1] == '/') return false;
    if (i > 0 && name[i - 1] == ' ') return false;
    // With a field of 8, "abcdefg/" is refused, but "abc/" passes because its slash is in column
    // 4.
    if (i + 1 == fieldLength) return false;
  }
  return true;
}

UnitTable::UnitTable(int inputFd, int outputFd, int errorFd)
    : standardInput_(unit::kStandardInput, CarriageReturnRule::OnlyBeforeLineFeed),
      standardOutput_(outputFd),
      standardError_(errorFd),
      sharedConsole_(sameConsole(outputFd, errorFd)) {
  standardInput_.attachDescriptor(inputFd);
}

// Asks again after a blank or invalid answer, whereas an invalid name field raises at once; only
// end of input breaks the loop without a name.
std::string UnitTable::askForFileName(int unitNumber) {
  for (;;) {
    standardOutput_.writeQuestion(unitNumber);
    if (!standardInput_.nextRecord()) raise(endOfFileDiagnostic(unit::kStandardInput));
    std::string_view line = standardInput_.window(kAnswerLength);
    std::string name = trimmedFileName(line.substr(0, std::min(line.size(), kAnswerLength)));
    if (!name.empty() && isValidFileName(name, kAnswerLength)) return name;
  }
}

std::string UnitTable::fileNameFor(std::string_view nameField, int unitNumber) {
  std::string name = trimmedFileName(nameField);
  if (name.empty()) return askForFileName(unitNumber);
  if (!isValidFileName(name, nameField.size())) raise(invalidNameDiagnostic(unitNumber));
  return name;
}

InputUnit& UnitTable::connectExistingFile(int unitNumber, std::string_view nameField) {
  return connectExistingPath(unitNumber, fileNameFor(nameField, unitNumber));
}

void requireExistingFile(const std::string& name, int unitNumber) {
  struct stat status {};
  // ENOTDIR means that a leading part of the path is not a directory, so the file cannot exist
  // either.
  if (::stat(name.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    raise(missingFileDiagnostic(unitNumber));
  }
}

InputUnit& UnitTable::connectExistingPath(int unitNumber, std::string name) {
  requireExistingFile(name, unitNumber);
  auto unit = std::make_unique<InputUnit>(unitNumber, CarriageReturnRule::EndsRecordData);
  unit->attachPath(std::move(name));
  // Connecting a number again destroys its former unit, so references returned earlier for that
  // number must no longer be used.
  return *(inputs_[unitNumber] = std::move(unit));
}

FileOutputUnit& UnitTable::connectOutputFile(int unitNumber, std::string path) {
  auto unit = std::make_unique<FileOutputUnit>(unitNumber);
  unit->connect(std::move(path));
  return *(outputs_[unitNumber] = std::move(unit));
}

FileOutputUnit& UnitTable::connectReplacedFile(int unitNumber, std::string path) {
  auto unit = std::make_unique<FileOutputUnit>(unitNumber);
  unit->connectReplacing(std::move(path));
  return *(outputs_[unitNumber] = std::move(unit));
}

void UnitTable::writeErrorLine(std::string_view line) {
  if (sharedConsole_) {
    // On one console an open report line is ended before the message.
    try {
      standardOutput_.endOpenLine();
      standardOutput_.flush();
    } catch (const RunFailure&) {
    }
  }
  standardError_.putRecord(line, false);
}

int UnitTable::stopRun(std::string_view text, int status) {
  if (!text.empty()) writeErrorLine(text);
  return endRun(status);
}

int UnitTable::failRun(const Diagnostic& diagnostic) {
  for (const std::string& line : diagnostic.lines) writeErrorLine(line);
  return endRun(static_cast<int>(diagnostic.level));
}

namespace {

// Puts the files in place in order; after a failure the rest are removed.
// Returns the lines of the failure.
std::optional<Diagnostic> commitInOrder(std::span<FileOutputUnit* const> files) {
  std::optional<Diagnostic> failure;
  for (FileOutputUnit* file : files) {
    if (failure) {
      file->discard();
      continue;
    }
    try {
      file->commit();
    } catch (const RunFailure& f) {
      failure = f.diagnostic;
    }
  }
  return failure;
}

// The files in two lists of about as many bytes, each in unit order.
std::array<std::vector<FileOutputUnit*>, 2> twoShares(std::span<FileOutputUnit* const> files) {
  std::vector<FileOutputUnit*> bySize(files.begin(), files.end());
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const FileOutputUnit* a, const FileOutputUnit* b) {
                     return a->bytesWritten() > b->bytesWritten();
                   });
  std::array<std::vector<FileOutputUnit*>, 2> shares;
  std::array<std::uint64_t, 2> bytes{};
  for (FileOutputUnit* file : bySize) {
    const std::size_t lighter = bytes[0] <= bytes[1] ? 0 : 1;
    shares[lighter].push_back(file);
    bytes[lighter] += file->bytesWritten();
  }
  for (auto& share : shares) {
    std::sort(share.begin(), share.end(), [&](const FileOutputUnit* a, const FileOutputUnit* b) {
      return std::find(files.begin(), files.end(), a) < std::find(files.begin(), files.end(), b);
    });
  }
  return shares;
}

}  // namespace

int UnitTable::endRun(int status) {
  // The end procedure runs to its end: a signal now waits until it is done.
  blockInterruptions(SIG_BLOCK);
  auto report = [&](const Diagnostic& diagnostic) {
    for (const std::string& line : diagnostic.lines) writeErrorLine(line);
    failuresAtEnd_.push_back(diagnostic);
    status = static_cast<int>(DiagnosticLevel::Serious);
  };
  auto complete = [&](auto&& step) {
    try {
      step();
    } catch (const RunFailure& failure) {
      report(failure.diagnostic);
    }
  };
  std::vector<FileOutputUnit*> files;
  for (auto& entry : outputs_) {
    FileOutputUnit& file = *entry.second;
    complete([&] { file.finish(); });
    files.push_back(&file);
  }
  // Files replaced whole go in place only after a run that ended well (the
  // others are written in place), and only once every one of them is
  // closed: a failure of any (the last file's close, say) leaves every
  // former file as it was. The last one (the record of the run) goes after
  // the others. Putting a file over a former one frees that one: the files
  // before the last go in place on two cores, about as many bytes on each,
  // each share in order.
  std::vector<FileOutputUnit*> replaced;
  for (FileOutputUnit* file : files) {
    if (file->replaces()) replaced.push_back(file);
  }
  if (status == 0) {
    for (FileOutputUnit* file : replaced) complete([&] { file->finishReplacing(); });
  }
  if (status != 0) {
    for (FileOutputUnit* file : replaced) file->discard();
  } else if (!replaced.empty()) {
    const std::span<FileOutputUnit* const> before(replaced.data(), replaced.size() - 1);
    std::array<std::optional<Diagnostic>, 2> failures;
    const auto shares = twoShares(before);
    std::uint64_t bytes = 0;
    for (const FileOutputUnit* file : before) bytes += file->bytesWritten();
    parallel::sideBySide(
        static_cast<std::size_t>(bytes / 64), [&] { failures[0] = commitInOrder(shares[0]); },
        [&] { failures[1] = commitInOrder(shares[1]); });
    for (const auto& failure : failures) {
      if (failure) report(*failure);
    }
    if (status == 0) {
      complete([&] { replaced.back()->commit(); });
    } else {
      replaced.back()->discard();
    }
  }
  complete([&] {
    standardOutput_.endOpenLine();
    standardOutput_.flush();
  });
  return status;
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocking read returns and the run can end
  for (int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // keep an inherited "ignore"
    sigaction(signalNumber, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void endBySignal(int signalNumber) {
  std::signal(signalNumber, SIG_DFL);
  // After endRun the signal is still blocked, so raise leaves it pending and the unblocking
  // delivers it with the default action. The _exit is reached only if that did not end the
  // process; for SIGINT (2) it gives 130.
  std::raise(signalNumber);
  blockInterruptions(SIG_UNBLOCK);
  _exit(128 + signalNumber);
}

}  // namespace navsplice::textio
