// Tests of the gaps' figures in metres: the corrections in the local
// east-north-up frame of the WGS84 ellipsoid and the closing error, against
// the textbook ellipsoid formulas (geocentric coordinates, then the
// rotation into the local frame) on a table of places; the figures a splice
// gives its gaps; the figures that do not exist.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "drape/gap_figures.hpp"
#include "navsplice/splice.hpp"

namespace {

using navsplice::ChannelValues;
using navsplice::Gap;
using navsplice::GapCorrection;
using navsplice::drape::chordMetres;
using navsplice::drape::correctionAt;

constexpr double kA = 6378137.0;
constexpr double kF = 1 / 298.257223563;
constexpr double kE2 = kF * (2 - kF);
constexpr double kDegree = std::numbers::pi / 180;

std::array<double, 3> geocentric(double lat, double lon, double h) {
  const double phi = lat * kDegree, lambda = lon * kDegree;
  const double n = kA / std::sqrt(1 - kE2 * std::sin(phi) * std::sin(phi));
  return {(n + h) * std::cos(phi) * std::cos(lambda), (n + h) * std::cos(phi) * std::sin(lambda),
          (n * (1 - kE2) + h) * std::sin(phi)};
}

// East, north, up of (lat, lon, h) seen from (lat0, lon0, h0).
std::array<double, 3> localFrame(double lat0, double lon0, double h0, double lat, double lon,
                                 double h) {
  const auto origin = geocentric(lat0, lon0, h0);
  const auto point = geocentric(lat, lon, h);
  const double dx = point[0] - origin[0], dy = point[1] - origin[1], dz = point[2] - origin[2];
  const double phi = lat0 * kDegree, lambda = lon0 * kDegree;
  return {-std::sin(lambda) * dx + std::cos(lambda) * dy,
          -std::sin(phi) * std::cos(lambda) * dx - std::sin(phi) * std::sin(lambda) * dy +
              std::cos(phi) * dz,
          std::cos(phi) * std::cos(lambda) * dx + std::cos(phi) * std::sin(lambda) * dy +
              std::sin(phi) * dz};
}

ChannelValues place(double lat, double lon, double h, double heading = 0.0) {
  return {lat, lon, h, 0.0, 0.0, heading};
}

TEST(GapFigures, CorrectionsAreMetresInTheEllipsoidsLocalFrame) {
  struct Case {
    const char* place;
    ChannelValues egi;
    ChannelValues difference;
  };
  const Case cases[] = {
      {"equator", place(0, 10, 100), place(1e-5, 2e-5, 0.5, 1.25)},
      {"60 N", place(60, -122.3, 150), place(-3e-5, 1e-5, -2, -0.5)},
      {"45 S", place(-45, 30, 0), place(2e-4, -3e-4, 10, 0)},
      {"89.9 N", place(89.9, 45, 20), place(1e-5, 1e-2, 0.25, 179)},
      // EGI at 179.99999 E, OXTS at 179.99999 W: the difference of the
      // longitudes is -359.99998 degrees, 2e-5 degrees east.
      {"antimeridian", place(-10, 179.99999, 50), place(0, -359.99998, 0, 0)},
      {"antimeridian west", place(10, -179.99999, 50), place(0, 359.99998, 0, 0)},
  };
  for (const Case& c : cases) {
    const GapCorrection correction = correctionAt(c.egi, c.difference);
    const auto expected = localFrame(c.egi[0], c.egi[1], c.egi[2], c.egi[0] + c.difference[0],
                                     c.egi[1] + c.difference[1], c.egi[2] + c.difference[2]);
    EXPECT_NEAR(correction.east, expected[0], 1e-6) << c.place;
    EXPECT_NEAR(correction.north, expected[1], 1e-6) << c.place;
    EXPECT_NEAR(correction.up, expected[2], 1e-6) << c.place;
    EXPECT_EQ(correction.heading, c.difference[5]) << c.place;
  }
  // Known figures: 1e-5 degree of longitude on the equator is a * pi / 180
  // * 1e-5 metres; across the antimeridian at 10 S, 2e-5 degrees east.
  EXPECT_NEAR(correctionAt(place(0, 10, 0), place(0, 1e-5, 0)).east, 1.1131949079327357, 1e-9);
  EXPECT_GT(correctionAt(place(-10, 179.99999, 50), place(0, -359.99998, 0)).east, 2.19);
  EXPECT_LT(correctionAt(place(10, -179.99999, 50), place(0, 359.99998, 0)).east, -2.19);
}

TEST(GapFigures, ClosingErrorIsTheChordBetweenGeocentricPositions) {
  const ChannelValues pairs[][2] = {
      {place(0, 0, 0), place(0, 0, 10)},
      {place(47.45, -122.3, 150), place(47.4501, -122.2999, 151.5)},
      {place(89.9, 0, 0), place(89.9, 180, 0)},  // over the pole
      {place(0, 179.99999, 0), place(0, -179.99999, 0)},
  };
  for (const auto& pair : pairs) {
    const auto a = geocentric(pair[0][0], pair[0][1], pair[0][2]);
    const auto b = geocentric(pair[1][0], pair[1][1], pair[1][2]);
    const double expected = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    EXPECT_NEAR(chordMetres(pair[0], pair[1]), expected, 1e-6) << pair[0][0] << " " << pair[0][1];
  }
  EXPECT_NEAR(chordMetres(place(0, 0, 0), place(0, 0, 10)), 10.0, 1e-9);
  EXPECT_NEAR(chordMetres(place(0, 179.99999, 0), place(0, -179.99999, 0)),
              2 * 1.1131949079327357, 1e-6);
}

// OXTS: samples a second apart at 60 N with a heading just past north;
// EGI at samples 0, 1, 5 and 6 with a constant offset and headings just
// below 360: the OXTS-minus-EGI heading difference crosses 0/360.
std::vector<double> oxtsAt60North() {
  std::vector<double> numbers;
  for (int k = 0; k < 8; ++k) {
    numbers.insert(numbers.end(),
                   {12.0 + k / 3600.0, 60.0 + 1e-4 * k, 10.0 + 2e-4 * k, 100.0 + k, 1, 2, 0.5});
  }
  return numbers;
}

std::vector<double> egiAt60North() {
  std::vector<double> numbers{11.0, 0, 0, 0, 0, 0, 0, 0};
  for (int k : {0, 1, 5, 6}) {
    numbers.insert(numbers.end(), {12.0 + k / 3600.0, 60.0 + 1e-4 * k - 1e-5,
                                   10.0 + 2e-4 * k + 2e-5, 100.0 + k - 0.5, 1, 2, 359.5, 0});
  }
  return numbers;
}

TEST(GapFigures, ASpliceGivesEachGapItsFigures) {
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = 2.0;
  const navsplice::SpliceResult result =
      navsplice::splice(oxtsAt60North(), egiAt60North(), parameters);
  ASSERT_EQ(result.gaps.size(), 1u);
  const Gap& gap = result.gaps[0];
  ASSERT_EQ(gap.drapedSamples, 3u);
  const navsplice::Track& egi = result.matchedEgi;
  const navsplice::Track& smoothed = result.smoothedDifferences;
  for (std::size_t k : {gap.egiBefore, gap.egiBefore + 1}) {
    const GapCorrection& correction = k == gap.egiBefore ? gap.startCorrection : gap.endCorrection;
    const ChannelValues record = egi.valuesAt(k);
    const ChannelValues difference = smoothed.valuesAt(k);
    const auto expected =
        localFrame(record[0], record[1], record[2], record[0] + difference[0],
                   record[1] + difference[1], record[2] + difference[2]);
    EXPECT_NEAR(correction.east, expected[0], 1e-6);
    EXPECT_NEAR(correction.north, expected[1], 1e-6);
    EXPECT_NEAR(correction.up, expected[2], 1e-6);
    // 0.5 - 359.5 = -359, folded: one degree.
    EXPECT_EQ(correction.heading, 1.0);
  }
  EXPECT_NEAR(gap.startCorrection.north, 1e-5 * kDegree * 6383453.9, 1e-4);  // M at 60 N
  EXPECT_NEAR(gap.startCorrection.up, 0.5, 1e-3);

  // The last draped sample (merged row 4) against the EGI record after.
  const navsplice::Track& merged = result.merged.rows;
  ASSERT_EQ(result.merged.flags[4], navsplice::RowFlag::Draped);
  const auto last = geocentric(merged.channels[0][4], merged.channels[1][4], merged.channels[2][4]);
  const auto after = geocentric(egi.channels[0][2], egi.channels[1][2], egi.channels[2][2]);
  EXPECT_NEAR(gap.closingError,
              std::hypot(after[0] - last[0], after[1] - last[1], after[2] - last[2]), 1e-6);
  EXPECT_GT(gap.closingError, 1.0);  // a second of flight: 11 m north, 11 m east, 1 m up
}

// The public conversion is the one the gap figures use: the same bits at a
// gap's records, and the same metres on the table of places.
TEST(GapFigures, LocalOffsetIsTheGapFiguresConversion) {
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = 2.0;
  const navsplice::SpliceResult result =
      navsplice::splice(oxtsAt60North(), egiAt60North(), parameters);
  ASSERT_EQ(result.gaps.size(), 1u);
  const Gap& gap = result.gaps[0];
  for (std::size_t k : {gap.egiBefore, gap.egiBefore + 1}) {
    const GapCorrection& expected = k == gap.egiBefore ? gap.startCorrection : gap.endCorrection;
    const GapCorrection offset = navsplice::localOffset(result.matchedEgi.valuesAt(k),
                                                        result.smoothedDifferences.valuesAt(k));
    const std::array<double, 4> got{offset.north, offset.east, offset.up, offset.heading};
    const std::array<double, 4> want{expected.north, expected.east, expected.up, expected.heading};
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << k;
  }
  const ChannelValues egi = place(-45, 30, 0);
  const ChannelValues difference = place(2e-4, -3e-4, 10, 0.25);
  const GapCorrection offset = navsplice::localOffset(egi, difference);
  const auto expected = localFrame(-45, 30, 0, -45 + 2e-4, 30 - 3e-4, 10);
  EXPECT_NEAR(offset.east, expected[0], 1e-6);
  EXPECT_NEAR(offset.north, expected[1], 1e-6);
  EXPECT_NEAR(offset.up, expected[2], 1e-6);
  EXPECT_EQ(offset.heading, 0.25);
  EXPECT_TRUE(std::isnan(navsplice::localOffset(place(91, 0, 0), difference).north));
}

TEST(GapFigures, FiguresThatDoNotExistStayNaN) {
  // EGI records 0..2; gap 1 after record 0 drapes nothing, gap 2 after
  // record 2 is where the merge ended (no record after it was written).
  const navsplice::Track oxts = [] {
    navsplice::Track t;
    for (int k = 0; k < 4; ++k) t.append(1.0 + k, place(60, 10 + k, 0));
    return t;
  }();
  navsplice::Track egi;
  navsplice::Track smoothed;
  for (int k = 0; k < 3; ++k) {
    egi.append(1.5 + k, place(60, 10, 0));
    smoothed.append(1.5 + k, place(0, 0, 1, 2));
  }
  std::vector<Gap> gaps(2);
  gaps[0].egiBefore = 0;
  gaps[0].firstDraped = 1;
  gaps[1].egiBefore = 2;
  gaps[1].firstDraped = 2;
  gaps[1].drapedSamples = 2;
  const navsplice::MergedRows rows(oxts, egi, smoothed, gaps, 3);
  navsplice::drape::addGapFigures(gaps, rows);

  EXPECT_NEAR(gaps[0].startCorrection.up, 1.0, 1e-9);
  EXPECT_EQ(gaps[0].startCorrection.heading, 2.0);
  EXPECT_NEAR(gaps[0].endCorrection.up, 1.0, 1e-9);
  EXPECT_TRUE(std::isnan(gaps[0].closingError));  // nothing draped

  EXPECT_NEAR(gaps[1].startCorrection.up, 1.0, 1e-9);
  for (double figure : {gaps[1].endCorrection.north, gaps[1].endCorrection.east,
                        gaps[1].endCorrection.up, gaps[1].endCorrection.heading,
                        gaps[1].closingError}) {
    EXPECT_TRUE(std::isnan(figure));
  }
}

}  // namespace
