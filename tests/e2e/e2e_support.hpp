// Helpers of the end-to-end tests: a scratch folder per run, the program
// started in it with chosen standard streams, and byte-exact comparisons.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace navsplice_e2e {

namespace fs = std::filesystem;

// The folder of one fixture case.
fs::path casesRoot();
std::vector<std::string> caseNames();

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);

// Shows control bytes as <CR>, <LF>, <TAB>, <XX> so that a difference in
// line ends is visible; a line break follows every <LF>.
std::string visible(const std::string& bytes);

// A fresh temporary folder holding `work` (the program's working directory
// and its TMP directory) and `capture` (standard output and error of the
// run, kept apart so that they do not show in the listing of `work`).
// Removed on destruction unless NAVSPLICE_E2E_KEEP is set.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& work() const { return work_; }
  fs::path capture(const std::string& name) const { return capture_ / name; }

  // Sorted names in the working directory, one per line, each ended by "\n".
  std::string listing() const;

 private:
  fs::path root_;
  fs::path work_;
  fs::path capture_;
};

// Copies the content of `from` (files, folders, symbolic links) into `to`.
void copyTree(const fs::path& from, const fs::path& to);

// How a run ended.
struct Ending {
  bool exited = false;
  int code = -1;        // exit status when exited
  int signal = 0;       // signal number when killed by a signal
  bool timedOut = false;
  // "0", "12", "signal 15", ...
  std::string text() const;
};

// Starts the program in `workDir` with the three given descriptors as its
// standard streams; TMP names `workDir`. The descriptors stay open in the
// caller. Signal dispositions and the signal mask are reset in the child.
pid_t startProgram(const fs::path& workDir, int inputFd, int outputFd, int errorFd);

// Waits for the process; a run still going after `limitSeconds` is killed
// and reported as timed out (a safety net, never an expectation).
Ending waitForEnd(pid_t pid, int limitSeconds = 120);

// Runs the program in `sandbox` with standard input read from `stdinFile`
// and standard output and error captured to files; returns the ending and
// fills `out` and `err` with the captured bytes.
Ending runWithInput(const Sandbox& sandbox, const fs::path& stdinFile, std::string& out,
                    std::string& err);

// Same, with standard input given as bytes (written to a file first).
Ending runWithInputBytes(const Sandbox& sandbox, const std::string& input, std::string& out,
                         std::string& err);

}  // namespace navsplice_e2e
