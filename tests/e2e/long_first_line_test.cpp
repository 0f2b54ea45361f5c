// A track file whose first line is very long: the checks before the run
// read a bounded prefix of each file, so the command-line form, strict or
// lenient, needs no more memory for it than the standard-input form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

TEST(LongFirstLine, CostsTheCommandLineFormNoMoreMemoryThanTheStandardInputForm) {
  constexpr std::size_t kLineBytes = 96u << 20;
  Sandbox sandbox;
  std::string oxts = "12.0 ";
  oxts.append(kLineBytes, '1');
  oxts += " 1 2 3 4 5 6\n12.0001 1 2 3 4 5 6\n";
  writeFile(sandbox.work() / "oxts.txt", oxts);
  oxts = std::string();
  writeFile(sandbox.work() / "egi.txt", "12.0 1 2 3 4 5 6 7\n12.00005 1 2 3 4 5 6 7\n");
  std::string out, err;
  const Ending designed = runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 1 2\n", out, err);
  EXPECT_EQ("4", designed.text());  // the value is too long for the reader
  for (const char* mode : {"--lenient", "--gap-threshold"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> arguments{"--egi", "egi.txt", "--oxts", "oxts.txt",
                                       "--gap-threshold", "1", "--time-constant", "2"};
    if (std::string(mode) == "--lenient") arguments.push_back(mode);
    const Ending ending = runWithArguments(sandbox, arguments, out, err);
    EXPECT_NE("0", ending.text());
    if (std::string(mode) == "--lenient") {
      EXPECT_TRUE(err.ends_with("\nnavsplice: oxts.txt:1: text where a number is expected\n"))
          << err.substr(err.size() - std::min<std::size_t>(err.size(), 200));
    } else {
      EXPECT_EQ(0u, err.find("navsplice: oxts.txt:1: '11111")) << err.substr(0, 200);
    }
    EXPECT_LT(ending.maxRssKiB, designed.maxRssKiB + 16 * 1024)
        << "designed " << designed.maxRssKiB << " KiB";
  }
}

}  // namespace
}  // namespace navsplice_e2e
