// Helpers of the end-to-end tests: a scratch folder per run, the program
// started in it with chosen standard streams, and byte-exact comparisons.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../support/program_run.hpp"
#include "../support/scratch_folder.hpp"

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
// Removed on destruction unless NAVSPLICE_KEEP_SCRATCH is set.
class Sandbox {
 public:
  Sandbox();

  const fs::path& root() const { return folder_.path(); }
  const fs::path& work() const { return work_; }
  fs::path capture(const std::string& name) const { return capture_ / name; }

  // Sorted names in the working directory, one per line, each ended by "\n".
  std::string listing() const;

 private:
  navsplice::testsupport::ScratchFolder folder_;
  fs::path work_;
  fs::path capture_;
};

// Copies the content of `from` (files, folders, symbolic links) into `to`.
void copyTree(const fs::path& from, const fs::path& to);

using navsplice::testsupport::Ending;
using navsplice::testsupport::RunningProgram;

// Starts the program in `workDir`, which is also its TMP directory, with the
// three given descriptors as its standard streams (they stay open in the
// caller).
RunningProgram startProgram(const fs::path& workDir, int inputFd, int outputFd, int errorFd);

// Waits for the end of the run; a run still going two minutes after its
// start is killed and reported as timed out (a safety net, never an
// expectation).
Ending waitForEnd(RunningProgram& program);

// Runs the program in `sandbox` with standard input read from `stdinFile` and
// standard output and error captured to files; returns the ending and fills
// `out` and `err` with the captured bytes. `environment` ("NAME=value")
// is set on top of the run's own.
Ending runWithInput(const Sandbox& sandbox, const fs::path& stdinFile, std::string& out,
                    std::string& err, const std::vector<std::string>& environment = {});

// Same, with standard input given as bytes (written to a file first).
Ending runWithInputBytes(const Sandbox& sandbox, const std::string& input, std::string& out,
                         std::string& err, const std::vector<std::string>& environment = {});

// Starts the program in `sandbox` with these arguments and an empty standard
// input, its standard output and error captured in the sandbox, with
// `environment` set on top of the run's own.
RunningProgram startWithArguments(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment = {});

// Runs the program in `sandbox` with these arguments and an empty standard
// input (and `environment` set on top of the run's own); fills `out` and
// `err` with what it wrote there.
Ending runWithArguments(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                        std::string& out, std::string& err,
                        const std::vector<std::string>& environment = {});

}  // namespace navsplice_e2e
