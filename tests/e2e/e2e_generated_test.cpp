// A long run on generated tracks: 10001 OXTS samples 1/128 h (28.125 s)
// apart from 10 h, and EGI records at every second OXTS time except inside
// two gaps. Every value is chosen so that its printed text follows from
// integer arithmetic alone: times are multiples of 1/128 h (exactly seven
// decimals), the EGI channels differ from the OXTS channels by whole units,
// so the differences are constant and every draped sample prints like the
// EGI record it replaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

constexpr int kLastSample = 10000;  // OXTS samples 0 ... 10000
// EGI records are missing strictly between these sample numbers.
constexpr int kGapOneFrom = 2000, kGapOneTo = 2100;
constexpr int kGapTwoFrom = 7000, kGapTwoTo = 7400;

template <typename... Args>
std::string text(const char* format, Args... args) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Appends `field` right-justified in `width` columns.
void appendField(std::string& line, const std::string& field, std::size_t width) {
  if (width > field.size()) line.append(width - field.size(), ' ');
  line += field;
}

// Time of sample k: 10 h + k/128 h; k/128 has exactly seven decimals.
std::string timeText(int k) { return text("%d.%07d", 10 + k / 128, (k % 128) * 78125); }

bool isEgiSample(int k) {
  if (k % 2 != 0) return false;
  if (k > kGapOneFrom && k < kGapOneTo) return false;
  if (k > kGapTwoFrom && k < kGapTwoTo) return false;
  return true;
}

bool isInGap(int k) {
  return (k > kGapOneFrom && k < kGapOneTo) || (k > kGapTwoFrom && k < kGapTwoTo);
}

// Channel parts of sample k. OXTS: lat 40.dddd, lon -100.ddd, height
// 100 + k%500, att1 (k%8)/8, att2 -(k%4)/4, heading -179 + k%358. EGI:
// lat + 1, lon - 1, height + 2, att1 + 1, att2 - 1, heading + 1. Draped
// headings stay below 180, away from the fold.
std::string oxtsLine(int k) {
  return timeText(k) + text(" 40.%04d -100.%03d %d 0.%03d -0.%03d %d\n", k % 10000, k % 1000,
                            100 + k % 500, (k % 8) * 125, (k % 4) * 250, -179 + k % 358);
}

std::string egiLine(int k) {
  return timeText(k) + text(" 41.%04d -101.%03d %d 1.%03d -1.%03d %d 0\n", k % 10000, k % 1000,
                            102 + k % 500, (k % 8) * 125, (k % 4) * 250, -178 + k % 358);
}

// A merged-track line with the EGI values of sample k (also the values of
// a draped sample k, since the differences are constant).
std::string mergedLine(int k, int flag) {
  std::string line(1, ' ');
  appendField(line, timeText(k), 10);
  appendField(line, text("41.%04d000", k % 10000), 12);
  appendField(line, text("-101.%03d0000", k % 1000), 13);
  appendField(line, text("%d.00", 102 + k % 500), 9);
  appendField(line, text("1.%03d", (k % 8) * 125), 8);
  appendField(line, text("-1.%03d", (k % 4) * 250), 8);
  appendField(line, text("%d.000", -178 + k % 358), 9);
  appendField(line, text("%d", flag), 3);
  line += "\r\n";
  return line;
}

std::string differenceLine(int k) {
  std::string line(1, ' ');
  appendField(line, timeText(k), 10);
  line += "  -1.0000000    1.0000000    -2.00  -1.000   1.000   -1.000\r\n";
  return line;
}

TEST(GeneratedTracks, LongRunWithTwoGapsMatchesByteForByte) {
  Sandbox sandbox;
  std::string oxts, egi = "9.9921875 0 0 0 0 0 0 0\n", merged, difference;
  int matched = 0, draped = 0;
  for (int k = 0; k <= kLastSample; ++k) {
    oxts += oxtsLine(k);
    if (isEgiSample(k)) {
      egi += egiLine(k);
      merged += mergedLine(k, 0);
      difference += differenceLine(k);
      ++matched;
    } else if (isInGap(k)) {
      merged += mergedLine(k, 1);
      ++draped;
    }
  }
  ASSERT_EQ(4753, matched);
  ASSERT_EQ(498, draped);
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);

  std::string out, err;
  Ending ending = runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 100. 5.\n", out, err);

  // OXTS: 10000 spacings of 28.125 s over 10001 samples; largest first at
  // sample 1 (10.0078125 h). EGI: the first spacing is 28.125 s from the
  // file's first record, then 78.125 h in all; the largest gap is the
  // second one, 11250 s, ending at 67.8125 h. Gaps: 2812.5 + 11250 s =
  // 3.90625 h of 78.125 h, 5 percent.
  const std::string expectedOut =
      "- TRAJMELD -\r\n"
      "draping time constant OXTS to EGI (sec):    5.0\r\n"
      "\r\n"
      "- Reading OXTS data\r\n"
      "read  10001 oxts data, time interval:  10.0000  88.1250\r\n"
      "average time spacing:28.122 sec, max gap:28.125 at  10.0078\r\n"
      "\r\n"
      "- Reading EGI data\r\n"
      "number of egi data read in oxts time interval:    4753\r\n"
      "average time spacing: 59.179 sec, max gap:****** sec at  67.8125\r\n"
      "\r\n"
      "Output egi recs:   4753, oxts draped recs:    498\r\n"
      "percentage of gaps vs. total time:   5.00\r\n";
  EXPECT_EQ("0", ending.text());
  EXPECT_EQ(visible(expectedOut), visible(out));
  EXPECT_EQ("", err);
  // Compare whole files first; on a difference, name the first line.
  const std::string actualMerged = readFile(sandbox.work() / "navsplice.coo");
  const std::string actualDifference = readFile(sandbox.work() / "navsplice.dif");
  EXPECT_EQ(merged.size(), actualMerged.size());
  EXPECT_EQ(difference.size(), actualDifference.size());
  if (merged != actualMerged) {
    std::size_t at = 0;
    while (at < merged.size() && at < actualMerged.size() && merged[at] == actualMerged[at]) ++at;
    std::size_t lineStart = merged.rfind('\n', at == 0 ? 0 : at - 1);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    ADD_FAILURE() << "navsplice.coo differs in the line starting at byte " << lineStart << "\nexpected: "
                  << visible(merged.substr(lineStart, 75))
                  << "actual:   " << visible(actualMerged.substr(lineStart, 75));
  }
  if (difference != actualDifference) {
    std::size_t at = 0;
    while (at < difference.size() && at < actualDifference.size() &&
           difference[at] == actualDifference[at]) {
      ++at;
    }
    ADD_FAILURE() << "navsplice.dif differs from byte " << at;
  }
  EXPECT_EQ("egi.txt\nnavsplice.coo\nnavsplice.dif\noxts.txt\n", sandbox.listing());
}

}  // namespace
}  // namespace navsplice_e2e
