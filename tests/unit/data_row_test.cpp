// The bulk writers' rows (widths fixed at compile time) against the data row
// template walked field by field: same columns, same bytes, for track-like
// values, field edges, signed zeros, NaN, infinities and raw bit patterns.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "drape/layouts.hpp"
#include "support/show.hpp"
#include "textio/output_units.hpp"

namespace {

using navsplice::drape::layouts::dataRow;
using navsplice::drape::layouts::kDifferenceRowColumns;
using navsplice::drape::layouts::kMergedRowColumns;
using navsplice::drape::layouts::renderDifferenceRow;
using navsplice::drape::layouts::renderMergedRow;
using navsplice::testsupport::hexBits;
using navsplice::textio::FileRecordBlock;
using navsplice::textio::writeTemplate;

using Row = std::array<double, 7>;

std::string throughTemplate(const Row& v) {
  FileRecordBlock block;
  writeTemplate(block, dataRow, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
  return std::string(block.text());
}

std::string throughTemplate(const Row& v, std::int32_t flag) {
  FileRecordBlock block;
  writeTemplate(block, dataRow, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], flag});
  return std::string(block.text());
}

std::string differenceRow(const Row& v) {
  FileRecordBlock block;
  renderDifferenceRow(block.addRecord(kDifferenceRowColumns), v);
  return std::string(block.text());
}

std::string mergedRow(const Row& v, std::int32_t flag) {
  FileRecordBlock block;
  renderMergedRow(block.addRecord(kMergedRowColumns), v, flag);
  return std::string(block.text());
}

std::string show(const Row& v) {
  std::string text;
  for (double x : v) text += hexBits(x) + " ";
  return text;
}

// One value for a column: mostly what tracks hold, sometimes the edges of
// the column's field, specials or any bit pattern.
double columnValue(std::mt19937_64& random, double scale) {
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  switch (random() % 8) {
    case 0: return std::bit_cast<double>(random());
    case 1: {
      constexpr double kSpecials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(), 0.5, -0.5};
      return kSpecials[random() % 8];
    }
    case 2: return uniform(-10.0, 10.0) * scale * 10.0;  // beyond the field, often
    case 3: return std::round(uniform(-1.0, 1.0) * scale * 1e4) / 1e4 + 5e-8;  // near halves
    default: return uniform(-1.0, 1.0) * scale;
  }
}

TEST(DataRow, CompileTimeRowsMatchTheTemplate) {
  std::mt19937_64 random(1507);
  // Typical magnitudes of time, lat, lon, height, att1, att2, heading.
  constexpr Row kScale = {24.0, 90.0, 180.0, 5000.0, 90.0, 90.0, 180.0};
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    Row v{};
    for (std::size_t c = 0; c < v.size(); ++c) v[c] = columnValue(random, kScale[c]);
    const std::int32_t flag = i % 5 == 0 ? static_cast<std::int32_t>(random()) : i % 2;
    const std::string expectedDifference = throughTemplate(v);
    const std::string expectedMerged = throughTemplate(v, flag);
    ASSERT_EQ(expectedDifference.size(), kDifferenceRowColumns + 2);
    ASSERT_EQ(expectedMerged.size(), kMergedRowColumns + 2);
    if (differenceRow(v) != expectedDifference) {
      ++failures;
      ADD_FAILURE() << "difference row of " << show(v) << ": \"" << differenceRow(v)
                    << "\" expected \"" << expectedDifference << "\"";
    }
    if (mergedRow(v, flag) != expectedMerged) {
      ++failures;
      ADD_FAILURE() << "merged row of " << show(v) << flag << ": \"" << mergedRow(v, flag)
                    << "\" expected \"" << expectedMerged << "\"";
    }
  }
}

TEST(DataRow, BlockKeepsRecordsInOrderAcrossGrowth) {
  FileRecordBlock block;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const Row v = {i * 0.001, 47.0 + i * 1e-7, -122.0, 100.0 + i, 1.0, -1.0, 359.0};
    renderMergedRow(block.addRecord(kMergedRowColumns), v, i % 2);
    expected += throughTemplate(v, i % 2);
  }
  EXPECT_EQ(block.text(), expected);
  block.clear();
  EXPECT_TRUE(block.text().empty());
  block.putRecord("", false);
  EXPECT_EQ(block.text(), "\r\n");
}

}  // namespace
