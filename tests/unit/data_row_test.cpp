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
#include <vector>

#include "formats/coo_layout.hpp"
#include "support/exact_decimal.hpp"
#include "support/show.hpp"
#include "textio/output_units.hpp"

namespace {

using navsplice::formats::layouts::dataRow;
using navsplice::formats::layouts::kDifferenceRowColumns;
using navsplice::formats::layouts::kMergedRowColumns;
using navsplice::formats::layouts::renderDifferenceRow;
using navsplice::formats::layouts::renderMergedRow;
using navsplice::testsupport::hexBits;
using navsplice::textio::FileRecordBlock;
using navsplice::textio::writeTemplate;

using Row = std::array<double, 7>;

// With seven values and no flag, the template yields the difference row: its text comes out at
// kDifferenceRowColumns plus CR LF, which the first test asserts.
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
  // The block supplies the CR LF, so the renderer has to fill exactly the columns asked for here.
  // The count passed to addRecord must belong to the same row kind as the renderer.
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
    // The engine's sequence is fixed by the standard, but this distribution's is not, so one seed
    // can give different rows under another standard library.
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  switch (random() % 8) {
    // All 64 bits are random, which brings in huge and tiny magnitudes and NaNs with arbitrary
    // payloads.
    case 0: return std::bit_cast<double>(random());
    case 1: {
      constexpr double kSpecials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(), 0.5, -0.5};
      return kSpecials[random() % 8];
    }
    // For time the range is -2400 to 2400, while ten columns with seven decimals hold only
    // -9.9999999 to 99.9999999, so most draws overflow to asterisks.
    case 2: return uniform(-10.0, 10.0) * scale * 10.0;  // beyond the field, often
    // Rounding to four decimals and adding 5e-8 leaves half a unit of the seventh decimal, as in
    // 12.3456 + 5e-8 = 12.34560005. That is a near tie only in the columns with seven decimals.
    case 3: return std::round(uniform(-1.0, 1.0) * scale * 1e4) / 1e4 + 5e-8;  // near halves
    // Half of the draws, remainders 4 to 7, end here.
    default: return uniform(-1.0, 1.0) * scale;
  }
}

TEST(DataRow, CompileTimeRowsMatchTheTemplate) {
  std::mt19937_64 random(1507);
  // Typical magnitudes of time, lat, lon, height, att1, att2, heading.
  constexpr Row kScale = {24.0, 90.0, 180.0, 5000.0, 90.0, 90.0, 180.0};
  int failures = 0;
  // The cap keeps a systematic error from flooding the log. It is tested between rows, so a row
  // that fails both ways can take the count to eleven.
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    Row v{};
    for (std::size_t c = 0; c < v.size(); ++c) v[c] = columnValue(random, kScale[c]);
    // Every fifth row takes 32 random bits as its flag, which rarely fit the three flag columns;
    // the others alternate between 0 and 1.
    const std::int32_t flag = i % 5 == 0 ? static_cast<std::int32_t>(random()) : i % 2;
    const std::string expectedDifference = throughTemplate(v);
    const std::string expectedMerged = throughTemplate(v, flag);
    // The column constants leave out CR LF, hence the 2. A wrong length ends the test at once,
    // since the constants would then disagree with the template.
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
    // The pointer from addRecord is used up before the next record is added, so the test does not
    // depend on it surviving growth. Each row has its own time and height, so a lost or swapped
    // record shows.
    renderMergedRow(block.addRecord(kMergedRowColumns), v, i % 2);
    expected += throughTemplate(v, i % 2);
  }
  EXPECT_EQ(block.text(), expected);
  block.clear();
  EXPECT_TRUE(block.text().empty());
  // An empty record after clear() shows that the block can be reused and that the line end is
  // added even without text.
  block.putRecord("", false);
  EXPECT_EQ(block.text(), "\r\n");
}

// ---------------------------------------------------------------------------
// Rows against the exact decimal model field by field, on the edges of each
// column's field: carries into every digit position of the rounded
// magnitude (the digit blocks' boundaries among them), the largest texts
// that fit and the first that do not, negative values that round to zero,
// signed zeros, subnormals, NaN and infinities.

struct ColumnField {
  // Total width, with sign and decimal point counted in it.
  int w;
  int d;
};
// Same order as Row. These widths are stated independently of the layout, so a change to the row's
// fields must be repeated here. They add up to 69 columns, 70 with the leading blank.
constexpr ColumnField kColumnFields[7] = {{10, 7}, {12, 7}, {13, 7}, {9, 2},
                                          {8, 3},  {8, 3},  {9, 3}};

// Powers of ten are exact in a double up to 10^22, far above what is needed here, so a negative k
// costs a single rounding, in the division.
double power10(int k) {
  double p = 1.0;
  for (int i = 0; i < std::abs(k); ++i) p *= 10.0;
  return k < 0 ? 1.0 / p : p;
}

std::vector<double> edgeValues(ColumnField field) {
  const double inf = std::numeric_limits<double>::infinity();
  const double unit = power10(-field.d);
  // The 0.4 and 0.6 units lie on either side of the first rounding step: -0.4 units must print as
  // zero without a sign, -0.6 as minus one unit.
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}),
                                std::bit_cast<double>(std::uint64_t{0xfff8000000abcdef}),
                                0.4 * unit,
                                -0.4 * unit,
                                0.6 * unit,
                                -0.6 * unit,
                                1e300,
                                -1e300};
  // The last power, w - 1, marks the first positive magnitude that does not fit. For width 9 with
  // 2 decimals, 10^8 units are 1000000.00, while one unit less, 999999.99, fills the field.
  // Negative values reach their limit one power earlier.
  for (int p = 0; p <= field.w - 1; ++p) {
    const double power = power10(p);
    // This is (10^p - 1/2) units with only the division rounded. For p = 3 and two decimals it is
    // 1999 / 200 = 9.995, where rounding up carries from 9.99 to 10.00.
    const double half = (2.0 * power - 1.0) / (2.0 * power10(field.d));
    for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, inf), (power - 1) * unit,
                     power * unit, (power + 1) * unit}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  return values;
}

// A null flag gives the difference row. The text is built from the exact decimal model and not
// from the template, so an error shared by template and renderers would still show.
std::string modelRow(const Row& v, const std::int32_t* flag) {
  std::string text = " ";
  for (std::size_t c = 0; c < v.size(); ++c) {
    text += navsplice::testsupport::fixedFieldText(v[c], kColumnFields[c].w, kColumnFields[c].d);
  }
  if (flag != nullptr) text += navsplice::testsupport::integerFieldText(*flag, 3);
  return text + "\r\n";
}

std::string mergedRowOfChannels(const Row& v, navsplice::RowFlag flag) {
  FileRecordBlock block;
  renderMergedRow(block.addRecord(kMergedRowColumns), v[0], {v[1], v[2], v[3], v[4], v[5], v[6]},
                  flag);
  return std::string(block.text());
}

std::string differenceRowOfChannels(const Row& v) {
  FileRecordBlock block;
  renderDifferenceRow(block.addRecord(kDifferenceRowColumns), v[0],
                      {v[1], v[2], v[3], v[4], v[5], v[6]});
  return std::string(block.text());
}

TEST(DataRow, EdgeRowsMatchTheExactModel) {
  std::vector<double> edges[7];
  for (std::size_t c = 0; c < 7; ++c) edges[c] = edgeValues(kColumnFields[c]);
  std::mt19937_64 random(8765);
  int failures = 0;
#ifdef NAVSPLICE_SANITIZE_BUILD
  // Both counts far exceed the longest edge list, 172 values for the column of width 13, so each
  // edge is used at least once.
  constexpr int kRows = 5000;
#else
  constexpr int kRows = 50000;
#endif
  for (int i = 0; i < kRows && failures < 10; ++i) {
    Row v{};
    for (std::size_t c = 0; c < v.size(); ++c) {
      // Row i holds edge i of each column first, then random picks.
      const std::size_t k = static_cast<std::size_t>(i) < edges[c].size()
                                ? static_cast<std::size_t>(i)
                                : static_cast<std::size_t>(random() % edges[c].size());
      v[c] = edges[c][k];
    }
    const std::int32_t flag =
        i % 3 == 0 ? static_cast<std::int32_t>(random() % 2400) - 1200 : i % 2;
    const std::string expectedDifference = modelRow(v, nullptr);
    const std::string expectedMerged = modelRow(v, &flag);
    const auto rowFlag = static_cast<navsplice::RowFlag>(i % 2);
    const std::int32_t rowFlagValue = i % 2;
    // The channel overload takes a RowFlag, so its flag stays 0 or 1 and it needs an expected row
    // of its own.
    const std::string expectedMergedOfChannels = modelRow(v, &rowFlagValue);
    const std::string texts[4] = {differenceRow(v), differenceRowOfChannels(v), mergedRow(v, flag),
                                  mergedRowOfChannels(v, rowFlag)};
    // Must stay in step with texts: kinds 0 and 1 are difference rows, 2 and 3 merged rows.
    const std::string* expected[4] = {&expectedDifference, &expectedDifference, &expectedMerged,
                                      &expectedMergedOfChannels};
    for (int k = 0; k < 4; ++k) {
      if (texts[k] != *expected[k]) {
        ++failures;
        ADD_FAILURE() << "row kind " << k << " of " << show(v) << flag << ": \"" << texts[k]
                      << "\" expected \"" << *expected[k] << "\"";
      }
    }
  }
}

TEST(DataRow, FlagsOfEveryWidthMatchTheModel) {
  // All seven values are exact in binary and stay fixed, so only the flag column varies.
  const Row v = {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0625, 359.5};
  std::vector<std::int32_t> flags = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), 1000, -100, 10000};
  // Crosses both limits of the field: -99 and 999 still print, -100 and 1000 become three
  // asterisks.
  for (std::int32_t n = -120; n <= 1010; ++n) flags.push_back(n);
  for (std::int32_t flag : flags) {
    EXPECT_EQ(mergedRow(v, flag), modelRow(v, &flag)) << flag;
  }
  for (navsplice::RowFlag flag : {navsplice::RowFlag::Egi, navsplice::RowFlag::Draped}) {
    const auto value = static_cast<std::int32_t>(flag);
    EXPECT_EQ(mergedRowOfChannels(v, flag), modelRow(v, &value)) << value;
  }
}

}  // namespace
