// The capacity limits of the tracks: a file of exactly the capacity loads,
// one record more stops the run with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

constexpr int kCapacity = 250000;  // the standard-input form's
const std::string kBanner = "- TRAJMELD -\r\ndraping time constant OXTS to EGI (sec):    0.0\r\n";
const std::string kControl = "egi.txt\noxts.txt\n0 0 T 1.0 0.\n";

// `count` OXTS records one hour apart from time 1.
std::string oxtsRecords(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 24);
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + " 1 2 3 4 5 6\n";
  return text;
}

TEST(Capacity, OxtsFileOfExactlyTheCapacityLoadsWhole) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxtsRecords(kCapacity));
  writeFile(sandbox.work() / "egi.txt", "");
  std::string out, err;
  const Ending ending = runWithInputBytes(sandbox, kControl, out, err);
  // The whole track loads; the run then ends at the empty EGI file.
  EXPECT_EQ("12", ending.text());
  EXPECT_EQ("An endfile record was detected in a READ statement (unit=11).\r\n", err);
  const std::string countField = std::to_string(kCapacity);
  EXPECT_NE(std::string::npos,
            out.find("read" + std::string(7 - countField.size(), ' ') + countField + " oxts data"))
      << out;
}

TEST(Capacity, OneOxtsRecordMoreStopsTheRun) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxtsRecords(kCapacity + 1));
  writeFile(sandbox.work() / "egi.txt", "");
  std::string out, err;
  const Ending ending = runWithInputBytes(sandbox, kControl, out, err);
  EXPECT_EQ("1", ending.text());
  EXPECT_EQ("*** too many pts in oxts file, increase maxn\r\n", err);
  EXPECT_EQ(kBanner + "\r\n- Reading OXTS data\r\n", out);
  EXPECT_EQ("", readFile(sandbox.work() / "navsplice.coo"));
  EXPECT_EQ("", readFile(sandbox.work() / "navsplice.dif"));
}

TEST(Capacity, OneMatchedEgiRecordMoreStopsBeforeReadingIt) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", "0 1 2 3 4 5 6\n1000000 1 2 3 4 5 6\n");
  std::string egi = "0 1 2 3 4 5 6 7\n";  // the first record only sets the start time
  egi.reserve(static_cast<std::size_t>(kCapacity + 2) * 24);
  for (int k = 1; k <= kCapacity + 1; ++k) egi += std::to_string(k) + " 1 2 3 4 5 6 7\n";
  writeFile(sandbox.work() / "egi.txt", egi);
  std::string out, err;
  const Ending ending = runWithInputBytes(sandbox, kControl, out, err);
  EXPECT_EQ("1", ending.text());
  EXPECT_EQ("*** too many egi pts, increase maxn\r\n", err);
  EXPECT_NE(std::string::npos, out.find("\r\n- Reading EGI data\r\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("number of egi data")) << out;
  // Every matched record has its line of 70 columns and CR LF, no more.
  const std::string dif = readFile(sandbox.work() / "navsplice.dif");
  EXPECT_EQ(static_cast<std::size_t>(kCapacity) * 72, dif.size());
  EXPECT_EQ("", readFile(sandbox.work() / "navsplice.coo"));
}

}  // namespace
}  // namespace navsplice_e2e

namespace navsplice_e2e {
namespace {

// `count` records of `width` numbers, times from 1 h in steps of `step` h.
std::string records(std::size_t count, int width, double step) {
  std::string text;
  text.reserve(count * (width == 7 ? 26 : 28));
  char line[64];
  for (std::size_t k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line, "%.7f 1 2 3 4 5 6%s\n", 1.0 + static_cast<double>(k) * step,
                  width == 8 ? " 7" : "");
    text += line;
  }
  return text;
}

Ending runOptions(const std::string& oxts, const std::string& egi,
                  const std::vector<std::string>& extra, std::string& out, std::string& err) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  std::vector<std::string> arguments{"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold",
                                     "1", "--time-constant", "0"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return runWithArguments(sandbox, arguments, out, err);
}

TEST(CommandLineCapacity, TracksBeyondTheDesignedCapacityRunWithoutARebuild) {
  const std::size_t oxtsCount = 2'000'000;
  const std::string oxts = records(oxtsCount, 7, 1e-6);
  const std::string egi = records(300'000, 8, 5e-6);
  std::string out, err;
  const Ending ending = runOptions(oxts, egi, {}, out, err);
  EXPECT_EQ("0", ending.text()) << err;
  EXPECT_EQ("", err);
  EXPECT_NE(std::string::npos, out.find("read2000000 oxts data")) << out;
  EXPECT_NE(std::string::npos, out.find("oxts time interval:  299999")) << out;
}

struct LimitCase {
  const char* name;
  std::size_t oxtsRecords;
  std::size_t egiRecords;  // all inside the OXTS span but the first
  std::string status;
  std::string err;
};

TEST(CommandLineCapacity, MaxRecordsStopsOneRecordPastTheLimitAndSaysHowToRaiseIt) {
  const std::vector<LimitCase> cases{
      {"OXTS at the limit, EGI one below", 4, 4, "0", ""},
      {"one OXTS record more", 5, 5, "1",
       "*** too many pts in oxts file: more than 4 records, the limit given\r\n"
       "navsplice: oxts.txt: more than 4 records: --max-records 4 is the limit (raise it, or "
       "give 0 for none)\n"},
      // As with the designed capacity, the matching stops once the limit is
      // reached, before reading on.
      {"EGI matches at the limit", 4, 5, "1",
       "*** too many egi pts: 4 matched, the limit given\r\n"
       "navsplice: egi.txt: 4 matched records: --max-records 4 is the limit (raise it, or "
       "give 0 for none)\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EGI records at the OXTS times, the first one before them.
    std::string egi = "0.5 1 2 3 4 5 6 7\n" + records(c.egiRecords - 1, 8, 1e-4);
    std::string out, err;
    const Ending ending =
        runOptions(records(c.oxtsRecords, 7, 1e-4), egi, {"--max-records", "4"}, out, err);
    EXPECT_EQ(c.status, ending.text());
    EXPECT_EQ(visible(c.err), visible(err));
  }
}

}  // namespace
}  // namespace navsplice_e2e
