#pragma once
// The built program run by the fuzz targets that compare or check whole
// runs: found through NAVSPLICE_BINARY (point it to a build with
// AddressSanitizer and UndefinedBehaviorSanitizer) or the path the build
// compiled in, run in a scratch layout with its sanitizers reporting through
// one exit status.
//
// Layout under `base`: work/ is the working directory, tmp/ the TMP
// directory, and the files stdin, stdout and stderr the standard streams.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "tests/support/program_run.hpp"

#ifndef NAVSPLICE_DEFAULT_BINARY
#define NAVSPLICE_DEFAULT_BINARY "navsplice"
#endif

namespace navsplice::fuzz {

// A run longer than this is a hang.
inline constexpr std::chrono::milliseconds kTimeLimit{5000};
// The exit status of a child whose sanitizers found an error.
inline constexpr int kSanitizerStatus = 86;

inline std::string binaryPath() {
  const char* fromEnvironment = std::getenv("NAVSPLICE_BINARY");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                 : NAVSPLICE_DEFAULT_BINARY;
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

// False when the file cannot be opened.
inline bool readFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

inline std::string fileBytes(const std::filesystem::path& path) {
  std::string bytes;
  readFile(path, bytes);
  return bytes;
}

struct ChildResult {
  testsupport::Ending ending;
  std::string out;
  std::string err;
};

// Runs the program in the layout under `base` (its stdin file written by the
// caller) with an environment of its own; a hang is a finding.
inline ChildResult runProgramIn(const std::filesystem::path& base) {
  testsupport::ProgramSetup setup;
  setup.program = binaryPath();
  setup.workDir = base / "work";
  setup.inheritEnvironment = false;
  setup.environment = {"TMP=" + (base / "tmp").string(), "PATH=/usr/bin:/bin",
                       "ASAN_OPTIONS=detect_leaks=1:exitcode=" + std::to_string(kSanitizerStatus),
                       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=" +
                           std::to_string(kSanitizerStatus)};
  ChildResult result;
  try {
    result.ending = testsupport::runToEnd(
        setup, testsupport::StreamFiles{base / "stdin", base / "stdout", base / "stderr"},
        kTimeLimit);
  } catch (const std::exception& failure) {
    FUZZ_CHECK(false, failure.what());
  }
  FUZZ_CHECK(!result.ending.timedOut,
             "the run did not end within " + std::to_string(kTimeLimit.count()) +
                 " ms; control input [" + escaped(fileBytes(base / "stdin")) + "]");
  readFile(base / "stdout", result.out);
  readFile(base / "stderr", result.err);
  return result;
}

}  // namespace navsplice::fuzz
