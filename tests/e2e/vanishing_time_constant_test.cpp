// A draping time constant so small that the filter's coefficients overflow
// (1e-310) drapes as without smoothing, in both forms, instead of writing
// NaN into every draped row.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

// Runs the program on one small track pair with time constants 0 and 1e-310 and expects the same
// navsplice.coo text, whether the settings arrive as input lines or as options.
const std::string kOxts =
    "12.0000 1 2 3 4 5 6\n12.0001 1 2 3 4 5 6\n12.0002 1 2 3 4 5 6\n12.0003 1 2 3 4 5 6\n"
    "12.0004 1 2 3 4 5 6\n";
// The step from 12.0000 to 12.00035 spans the OXTS samples 12.0001, 12.0002 and 12.0003, which
// gives the run something to drape.
const std::string kEgi =
    "12.0000 1 2 3 4 5 6 7\n12.0000 1.5 2 3 4 5 6 7\n12.00035 1 2.5 3 4 5 6 7\n"
    "12.0004 1 2 3 4 5 6 7\n";

// The constant stays text, so the program itself parses it. A wrong status or error output is
// recorded, yet the file is still read and returned.
std::string cooFromInput(const std::string& timeConstant, std::string& out) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", kOxts);
  writeFile(sandbox.work() / "egi.txt", kEgi);
  std::string err;
  EXPECT_EQ("0", runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 0.5 " + timeConstant + "\n",
                                   out, err)
                     .text());
  EXPECT_EQ("", err);
  return readFile(sandbox.work() / "navsplice.coo");
}

std::string cooFromOptions(const std::string& timeConstant) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", kOxts);
  writeFile(sandbox.work() / "egi.txt", kEgi);
  std::string out, err;
  EXPECT_EQ("0", runWithArguments(sandbox,
                                  {"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold",
                                   "0.5", "--time-constant", timeConstant},
                                  out, err)
                     .text());
  EXPECT_EQ("", err);
  return readFile(sandbox.work() / "navsplice.coo");
}

TEST(VanishingTimeConstant, DrapesAsWithoutSmoothingInBothForms) {
  std::string out, unsmoothedOut;
  const std::string unsmoothed = cooFromInput("0", unsmoothedOut);
  // Without a draped row the comparisons below would pass without testing the smoothing.
  ASSERT_NE(std::string::npos, unsmoothed.find(" 1\r\n")) << "no draped row";
  // 1e-310 is subnormal but not zero: its reciprocal, 1e310, exceeds the largest double, about
  // 1.8e308.
  const std::string fromInput = cooFromInput("1e-310", out);
  EXPECT_EQ(std::string::npos, fromInput.find("NaN")) << visible(fromInput);
  EXPECT_EQ(visible(unsmoothed), visible(fromInput));
  EXPECT_EQ(visible(unsmoothed), visible(cooFromOptions("1e-310")));
}

}  // namespace
}  // namespace navsplice_e2e
