// Runs the program once per folder of tests/e2e/cases and compares, byte for
// byte, what it leaves behind with the folder's expectations.
//
// A case folder holds:
//   stdin            the bytes given on standard input
//   files/           copied into the fresh working directory before the run
//                    (track files, output files that exist beforehand);
//                    may be missing when the run starts in an empty folder
//   expect/stdout    standard output
//   expect/stderr    standard error
//   expect/status    the exit status ("0", "12") or "signal N"
//   expect/listing   the sorted names in the working directory afterwards,
//                    one per line
//   expect/files/X   the exact final content of file X of the working
//                    directory (only the files listed here are compared)
//
// The working directory is also the TMP directory of the run, so a
// temporary file left behind shows in the listing.
//
// Every case also runs with NAVSPLICE_HUGE_PAGES=never (ordinary pages
// only) and =always (huge pages asked for every block, small ones too,
// where the system offers them): the bytes must not depend on where the
// memory comes from.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A case, and the huge-page setting it runs with ("" for the default).
using CaseRun = std::tuple<std::string, std::string>;

class FixtureCase : public ::testing::TestWithParam<CaseRun> {};

TEST_P(FixtureCase, MatchesExpectedBytes) {
  const auto& [caseName, hugePages] = GetParam();
  const fs::path folder = casesRoot() / caseName;
  const fs::path expect = folder / "expect";
  ASSERT_TRUE(fs::exists(folder / "stdin")) << folder;
  ASSERT_TRUE(fs::exists(expect / "status")) << folder;

  Sandbox sandbox;
  copyTree(folder / "files", sandbox.work());

  std::string out;
  std::string err;
  std::vector<std::string> environment;
  if (!hugePages.empty()) environment.push_back("NAVSPLICE_HUGE_PAGES=" + hugePages);
  const Ending ending = runWithInput(sandbox, folder / "stdin", out, err, environment);

  EXPECT_EQ(trimmed(readFile(expect / "status")), ending.text()) << "exit status";
  EXPECT_EQ(visible(readFile(expect / "stdout")), visible(out)) << "standard output";
  EXPECT_EQ(visible(readFile(expect / "stderr")), visible(err)) << "standard error";
  EXPECT_EQ(readFile(expect / "listing"), sandbox.listing()) << "working directory listing";

  if (fs::exists(expect / "files")) {
    for (const auto& entry : fs::directory_iterator(expect / "files")) {
      const std::string name = entry.path().filename().string();
      const fs::path actual = sandbox.work() / name;
      if (!fs::is_regular_file(actual)) {
        ADD_FAILURE() << name << " is missing or not a regular file";
        continue;
      }
      EXPECT_EQ(visible(readFile(entry.path())), visible(readFile(actual))) << "content of " << name;
    }
  }
}

std::string caseTestName(const ::testing::TestParamInfo<CaseRun>& caseInfo) {
  const auto& [name, hugePages] = caseInfo.param;
  return hugePages.empty() ? name : name + "_huge_pages_" + hugePages;
}

INSTANTIATE_TEST_SUITE_P(Cases, FixtureCase,
                         ::testing::Combine(::testing::ValuesIn(caseNames()),
                                            ::testing::Values("", "never", "always")),
                         caseTestName);

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureCase);

}  // namespace
}  // namespace navsplice_e2e
