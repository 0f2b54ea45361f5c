// Micro-benchmark of the shortest round-trip texts of the text output
// formats (formats/number_text.*): rows of differences as
// NAME.differences.csv holds them (a time of eight decimals, then twelve
// values that need all their digits) and rows of the merged track (short
// decimals, some draped rows of full precision), written by
// writeShortestList and, as the baseline in the same run, one at a time by
// std::to_chars. Both must give the same bytes (checked outside the timed
// loop).

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "formats/number_text.hpp"

namespace {

using navsplice::formats::kNumberTextRoom;
using navsplice::formats::writeShortestList;

constexpr std::size_t kRows = 4096;
constexpr std::size_t kDifferenceValues = 13;
constexpr std::size_t kTrackValues = 7;

using DifferenceRow = std::array<double, kDifferenceValues>;
using TrackRow = std::array<double, kTrackValues>;

// Differences of positions (degrees, about 1e-5), heights (metres), angles
// and headings (degrees), raw then smoothed.
const std::vector<DifferenceRow>& differenceRows() {
  static const std::vector<DifferenceRow> rows = [] {
    std::mt19937_64 random(15);
    auto uniform = [&](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<DifferenceRow> out(kRows);
    double hours = 16.5;
    for (DifferenceRow& r : out) {
      hours += 0.00000277;
      r[0] = std::round(hours * 1e8) / 1e8;
      for (std::size_t half = 0; half < 2; ++half) {
        double* v = r.data() + 1 + 6 * half;
        v[0] = uniform(-1e-5, 1e-5);
        v[1] = uniform(-1e-5, 1e-5);
        v[2] = uniform(-2.0, 2.0);
        v[3] = uniform(-0.1, 0.1);
        v[4] = uniform(-0.1, 0.1);
        v[5] = uniform(-0.2, 0.2);
      }
    }
    return out;
  }();
  return rows;
}

// Track rows: hours, lat, lon of nine decimals, height and angles of three;
// one row in seven draped (every value of full precision).
const std::vector<TrackRow>& trackRows() {
  static const std::vector<TrackRow> rows = [] {
    std::mt19937_64 random(16);
    auto uniform = [&](double low, double high, double scale) {
      const double v = std::uniform_real_distribution<double>(low, high)(random);
      return scale == 0 ? v : std::round(v * scale) / scale;
    };
    std::vector<TrackRow> out(kRows);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double scale9 = i % 7 == 0 ? 0 : 1e9;
      const double scale3 = i % 7 == 0 ? 0 : 1e3;
      out[i] = {uniform(16, 17, 1e8),         uniform(47, 48, scale9),
                uniform(-123, -122, scale9),  uniform(100, 3000, scale3),
                uniform(-5, 5, scale3),       uniform(-5, 5, scale3),
                uniform(0, 360, scale3)};
    }
    return out;
  }();
  return rows;
}

template <class Row>
std::string byWriter(const std::vector<Row>& rows) {
  std::string text(rows.size() * (Row().size() * kNumberTextRoom + 1), '\0');
  char* out = text.data();
  for (const Row& r : rows) {
    out = writeShortestList(out, r, ',');
    *out++ = '\n';
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

template <class Row>
std::string byToChars(const std::vector<Row>& rows) {
  std::string text(rows.size() * (Row().size() * kNumberTextRoom + 1), '\0');
  char* out = text.data();
  char* const end = text.data() + text.size();
  for (const Row& r : rows) {
    for (std::size_t k = 0; k < r.size(); ++k) {
      if (k > 0) *out++ = ',';
      out = std::to_chars(out, end, r[k]).ptr;
    }
    *out++ = '\n';
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

template <class Row>
void timeRows(benchmark::State& state, const std::vector<Row>& rows,
              std::string (*write)(const std::vector<Row>&)) {
  if (byWriter(rows) != byToChars(rows)) {
    state.SkipWithError("writeShortestList and std::to_chars disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(write(rows));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size() *
                                                    Row().size()));
}

void BM_ShortestDifferences_Writer(benchmark::State& state) {
  timeRows(state, differenceRows(), byWriter<DifferenceRow>);
}
void BM_ShortestDifferences_ToChars(benchmark::State& state) {
  timeRows(state, differenceRows(), byToChars<DifferenceRow>);
}
void BM_ShortestTrack_Writer(benchmark::State& state) {
  timeRows(state, trackRows(), byWriter<TrackRow>);
}
void BM_ShortestTrack_ToChars(benchmark::State& state) {
  timeRows(state, trackRows(), byToChars<TrackRow>);
}

BENCHMARK(BM_ShortestDifferences_Writer);
BENCHMARK(BM_ShortestDifferences_ToChars);
BENCHMARK(BM_ShortestTrack_Writer);
BENCHMARK(BM_ShortestTrack_ToChars);

}  // namespace
