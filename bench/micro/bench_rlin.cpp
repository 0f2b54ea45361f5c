// Micro-benchmark of the interval search of rlin as the EGI matching uses it:
// 250,000 OXTS knot times at 100 Hz (in hours, 10.0 + k / 360000) and the
// matched EGI times, increasing, at 100 Hz (212,500 of them: 50 s of
// records, then a 7.5 s outage, over and over) and at 10 Hz (the same
// pattern, every tenth record). Each is located by rlinLocate (the halving
// search from the middle every time) and by an RlinCursor (galloping from
// the last rank), a new cursor for every pass as fillDifferences makes one
// per half. Both must give the same points (checked outside the timed loop).
// The counter ns/call is the time per located time.
//
// RlinIntervalOfRank times the halving search run on the ranks alone
// (rlinIntervalOfRank), which the cursor does not need: its answer is
// min(b, m - 1) (proved at rlinIntervalOfRank in drape/rlin.cpp).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drape/rlin.hpp"

namespace {

using navsplice::drape::RlinCursor;
using navsplice::drape::rlinIntervalOfRank;
using navsplice::drape::RlinKnots;
using navsplice::drape::rlinLocate;
using navsplice::drape::RlinPoint;

constexpr int kKnots = 250000;

const std::vector<double>& oxtsTimes() {
  static const std::vector<double> t = [] {
    std::vector<double> v(kKnots);
    for (int k = 0; k < kKnots; ++k) v[static_cast<std::size_t>(k)] = 10.0 + k / 360000.0;
    return v;
  }();
  return t;
}

// EGI times every `every` slots of 1/100 s, 0.0023 s after the OXTS times,
// with 750 slots (7.5 s) of every 5000 (50 s) left out.
std::vector<double> egiTimes(int every) {
  std::vector<double> v;
  for (int slot = 0; slot < kKnots; slot += every) {
    if (slot % 5000 >= 4250) continue;
    v.push_back(10.0 + (slot + 0.23) / 360000.0);
  }
  return v;
}

const std::vector<double>& egiTimes100Hz() {
  static const std::vector<double> v = egiTimes(1);
  return v;
}
const std::vector<double>& egiTimes10Hz() {
  static const std::vector<double> v = egiTimes(10);
  return v;
}

bool samePoints(benchmark::State& state, const std::vector<double>& times) {
  const std::vector<double>& t = oxtsTimes();
  const RlinKnots knots(t.data(), kKnots);
  RlinCursor cursor(knots);
  for (double x : times) {
    const RlinPoint a = rlinLocate(x, t.data(), kKnots);
    const RlinPoint b = cursor.locate(x);
    if (a.interval != b.interval || std::memcmp(&a.xc, &b.xc, sizeof a.xc) != 0) {
      state.SkipWithError("the cursor and rlinLocate disagree");
      return false;
    }
  }
  return true;
}

void perCall(benchmark::State& state, std::size_t calls) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(calls));
  state.counters["ns/call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void halving(benchmark::State& state, const std::vector<double>& times) {
  if (!samePoints(state, times)) return;
  const double* t = oxtsTimes().data();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (double x : times) {
      const RlinPoint p = rlinLocate(x, t, kKnots);
      sum += p.interval;
      benchmark::DoNotOptimize(p.xc);
    }
    benchmark::DoNotOptimize(sum);
  }
  perCall(state, times.size());
}

void cursor(benchmark::State& state, const std::vector<double>& times) {
  if (!samePoints(state, times)) return;
  const RlinKnots knots(oxtsTimes().data(), kKnots);
  for (auto _ : state) {
    RlinCursor c(knots);
    std::int64_t sum = 0;
    for (double x : times) {
      const RlinPoint p = c.locate(x);
      sum += p.interval;
      benchmark::DoNotOptimize(p.xc);
    }
    benchmark::DoNotOptimize(sum);
  }
  perCall(state, times.size());
}

// The halving search on the ranks of the 100 Hz times.
void BM_RlinIntervalOfRank_100Hz(benchmark::State& state) {
  const std::vector<double>& times = egiTimes100Hz();
  std::vector<int> ranks;
  {
    const RlinKnots knots(oxtsTimes().data(), kKnots);
    RlinCursor c(knots);
    for (double x : times) ranks.push_back(c.locate(x).interval);
  }
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (int b : ranks) sum += rlinIntervalOfRank(b, kKnots);
    benchmark::DoNotOptimize(sum);
  }
  perCall(state, ranks.size());
}

// The order check of a knot table, once per differencesAt.
void BM_RlinKnots_250000(benchmark::State& state) {
  for (auto _ : state) {
    const RlinKnots knots(oxtsTimes().data(), kKnots);
    benchmark::DoNotOptimize(knots.ordered());
  }
}

void BM_RlinLocate_100Hz(benchmark::State& state) { halving(state, egiTimes100Hz()); }
void BM_RlinCursor_100Hz(benchmark::State& state) { cursor(state, egiTimes100Hz()); }
void BM_RlinLocate_10Hz(benchmark::State& state) { halving(state, egiTimes10Hz()); }
void BM_RlinCursor_10Hz(benchmark::State& state) { cursor(state, egiTimes10Hz()); }

BENCHMARK(BM_RlinLocate_100Hz);
BENCHMARK(BM_RlinCursor_100Hz);
BENCHMARK(BM_RlinLocate_10Hz);
BENCHMARK(BM_RlinCursor_10Hz);
BENCHMARK(BM_RlinIntervalOfRank_100Hz);
BENCHMARK(BM_RlinKnots_250000);

}  // namespace
