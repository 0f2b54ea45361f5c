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
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

class FixtureCase : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureCase, MatchesExpectedBytes) {
  const fs::path folder = casesRoot() / GetParam();
  const fs::path expect = folder / "expect";
  ASSERT_TRUE(fs::exists(folder / "stdin")) << folder;
  ASSERT_TRUE(fs::exists(expect / "status")) << folder;

  Sandbox sandbox;
  copyTree(folder / "files", sandbox.work());

  std::string out;
  std::string err;
  const Ending ending = runWithInput(sandbox, folder / "stdin", out, err);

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

std::string caseTestName(const ::testing::TestParamInfo<std::string>& caseInfo) {
  return caseInfo.param;
}

INSTANTIATE_TEST_SUITE_P(Cases, FixtureCase, ::testing::ValuesIn(caseNames()), caseTestName);

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureCase);

}  // namespace
}  // namespace navsplice_e2e
