// The same run on ordinary pages, on huge pages where they pay, and on huge
// pages for every block: its bytes must not depend on where its memory
// comes from. The tracks are shaped so that every path of the storage is
// taken: the OXTS file's first lines are longer than the rest, so the count
// its first chunk promises is short and the columns grow; the EGI file runs
// on far past the OXTS end, so the matched records are a fraction of what
// its size promises and their columns are packed afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

constexpr int kOxtsSamples = 60000;     // about 4.4 MB
constexpr int kLongLines = 8000;        // with 30 blanks at the end
constexpr int kEgiPastTheEnd = 90000;   // EGI records after the OXTS end
constexpr int kGapFrom = 20000, kGapTo = 21000;

template <typename... Args>
std::string text(const char* format, Args... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

double timeOf(int k) { return 10.0 + k * 1e-5; }  // 0.036 s apart

std::string oxtsTrack() {
  std::string track;
  for (int k = 0; k < kOxtsSamples; ++k) {
    track += text("%.7f %.9f %.9f %.3f %.3f %.3f %.3f", timeOf(k), 47.0 + k * 1e-7,
                  -122.0 - k * 1e-7, 150.0 + k * 0.01, 0.001 * (k % 700), -0.002 * (k % 300),
                  (k * 7) % 360 + 0.5);
    if (k < kLongLines) track += std::string(30, ' ');
    track += "\r\n";
  }
  return track;
}

std::string egiTrack() {
  std::string track;
  for (int k = -2; k < kOxtsSamples + 2 * kEgiPastTheEnd; k += 2) {
    if (k > kGapFrom && k < kGapTo) continue;
    track += text("%.7f %.9f %.9f %.3f %.3f %.3f %.3f %.3f\r\n", timeOf(k), 47.0 + k * 1e-7 + 2e-6,
                  -122.0 - k * 1e-7 - 3e-6, 151.0 + k * 0.01, 0.001 * (k % 700) + 0.1,
                  -0.002 * (k % 300) - 0.1, (k * 7) % 360 + 1.5, 149.0 + k * 0.01);
  }
  return track;
}

struct Outcome {
  std::string ending, out, err;
  std::vector<std::string> files;
};

Outcome runWith(const std::string& hugePages, bool commandLine, const std::string& oxts,
                const std::string& egi) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  const std::vector<std::string> environment{"NAVSPLICE_HUGE_PAGES=" + hugePages};
  Outcome o;
  if (commandLine) {
    RunningProgram program = startWithArguments(
        sandbox, {"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold", "0.5",
                  "--time-constant", "100"},
        environment);
    o.ending = waitForEnd(program).text();
    o.out = readFile(sandbox.capture("stdout"));
    o.err = readFile(sandbox.capture("stderr"));
  } else {
    o.ending = runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 0.5 100.\n", o.out, o.err,
                                 environment)
                   .text();
  }
  for (const char* name : {"navsplice.coo", "navsplice.dif", "navsplice.gaps.csv"}) {
    const fs::path path = sandbox.work() / name;
    o.files.push_back(fs::exists(path) ? readFile(path) : std::string("(none)"));
  }
  return o;
}

TEST(MemoryPaths, OutputsDoNotDependOnWhereTheMemoryComesFrom) {
  const std::string oxts = oxtsTrack();
  const std::string egi = egiTrack();
  for (const bool commandLine : {false, true}) {
    const Outcome ordinary = runWith("never", commandLine, oxts, egi);
    ASSERT_EQ(ordinary.ending, "0") << ordinary.err;
    ASSERT_GT(ordinary.files[0].size(), 100000u);
    for (const std::string setting : {"auto", "always"}) {
      const Outcome other = runWith(setting, commandLine, oxts, egi);
      const std::string what = setting + (commandLine ? ", command line" : ", standard input");
      EXPECT_EQ(other.ending, ordinary.ending) << what;
      EXPECT_EQ(other.out, ordinary.out) << what;
      EXPECT_EQ(other.err, ordinary.err) << what;
      EXPECT_TRUE(other.files == ordinary.files) << what;
    }
  }
}

}  // namespace
}  // namespace navsplice_e2e
