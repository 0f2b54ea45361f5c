// The capacity limits of the tracks: a file of exactly the capacity loads,
// one record more stops the run with its message.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

constexpr int kCapacity = NAVSPLICE_MAXN;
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
