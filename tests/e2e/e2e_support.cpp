/*
 * Runs the program under test as a child process inside a scratch folder and hands back its ending
 * and the exact bytes it wrote. Each start goes through one setup that fixes the binary, working
 * directory and TMP, then attaches either descriptors from the caller or files in the sandbox's
 * capture folder. The functions that return output wait for the end first and read the capture
 * files afterwards. File access is binary throughout, so line ends reach the comparisons
 * unchanged.
 */
#include "e2e_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace navsplice_e2e {

fs::path casesRoot() { return fs::path(NAVSPLICE_CASES); }

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  // With an error code passed in, a case folder that cannot be opened gives an empty list instead
  // of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(casesRoot(), ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting keeps the case order the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened throws, so it is not mistaken for an empty one; processState
  // relies on this to notice a process that is gone.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string visible(const std::string& bytes) {
  std::string text;
  // The unsigned type keeps bytes from 128 up positive: 0xE9 prints as <E9>, where a negative char
  // would be widened to FFFFFFE9.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "<CR>";
    } else if (c == '\n') {
      text += "<LF>\n";
    } else if (c == '\t') {
      text += "<TAB>";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The initializers depend on the member order in the class: folder_ must exist before the two
// subfolders are made in it.
Sandbox::Sandbox()
    : folder_("navsplice-e2e"), work_(folder_.freshSubfolder("work")), capture_(folder_.freshSubfolder("capture")) {}

std::string Sandbox::listing() const {
  std::vector<std::string> names;
  // Not recursive: a subfolder or symbolic link counts as one name, whatever is behind it.
  for (const auto& entry : fs::directory_iterator(work_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

void copyTree(const fs::path& from, const fs::path& to) {
  // A case without a source folder is allowed and leaves the target as it was.
  if (!fs::exists(from)) return;
  // Links are copied as links, not as the content they point to.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

namespace {

using navsplice::testsupport::ProgramSetup;

// The program run in `workDir`, which is also its TMP directory.
ProgramSetup programIn(const fs::path& workDir) {
  ProgramSetup setup;
  setup.program = NAVSPLICE_BINARY;
  setup.workDir = workDir;
  setup.environment = {"TMP=" + workDir.string()};
  return setup;
}

}  // namespace

RunningProgram startProgram(const fs::path& workDir, int inputFd, int outputFd, int errorFd) {
  return RunningProgram(programIn(workDir), navsplice::testsupport::StandardStreams{inputFd, outputFd, errorFd});
}

Ending waitForEnd(RunningProgram& program) { return program.wait(std::chrono::seconds(120)); }

Ending runWithInput(const Sandbox& sandbox, const fs::path& stdinFile, std::string& out,
                    std::string& err, const std::vector<std::string>& environment) {
  ProgramSetup setup = programIn(sandbox.work());
  // Appended after the TMP entry, which stays first in the list.
  setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
  RunningProgram program(setup, navsplice::testsupport::StreamFiles{stdinFile, sandbox.capture("stdout"),
                                                                    sandbox.capture("stderr")});
  Ending ending = waitForEnd(program);
  // Read only after the wait, since the captures may still be growing while the program runs.
  out = readFile(sandbox.capture("stdout"));
  err = readFile(sandbox.capture("stderr"));
  return ending;
}

Ending runWithInputBytes(const Sandbox& sandbox, const std::string& input, std::string& out,
                         std::string& err, const std::vector<std::string>& environment) {
  // The input file lies in the capture folder, so it never shows up in listing().
  writeFile(sandbox.capture("stdin"), input);
  return runWithInput(sandbox, sandbox.capture("stdin"), out, err, environment);
}

RunningProgram startWithArguments(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment) {
  // An empty file gives the program end of input at its first read, so it cannot block waiting for
  // a console.
  writeFile(sandbox.capture("stdin"), "");
  ProgramSetup setup = programIn(sandbox.work());
  setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
  setup.arguments = arguments;
  // Returns without waiting; the sandbox must outlive the run, because its destruction can remove
  // the folder the program works in.
  return RunningProgram(setup, navsplice::testsupport::StreamFiles{sandbox.capture("stdin"),
                                                                   sandbox.capture("stdout"),
                                                                   sandbox.capture("stderr")});
}

Ending runWithArguments(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                        std::string& out, std::string& err,
                        const std::vector<std::string>& environment) {
  RunningProgram program = startWithArguments(sandbox, arguments, environment);
  Ending ending = waitForEnd(program);
  out = readFile(sandbox.capture("stdout"));
  err = readFile(sandbox.capture("stderr"));
  return ending;
}

}  // namespace navsplice_e2e
