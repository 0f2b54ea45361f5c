#include "drape/egi_matching.hpp"

#include <algorithm>

#include "parallel/halves.hpp"
#include "drape/rlin.hpp"

namespace navsplice::drape {
namespace {

// Appends the records inside [first OXTS time, last OXTS time] to `egi`.
// Both bounds are inclusive; a time that is not a number fails both tests
// and is matched.
void selectRecords(RecordSource<kEgiRecordWidth>& source, const OxtsTrack& oxts,
                   HeightColumn height, std::size_t maxRecords, Track& egi) {
  const double firstOxts = oxts.time.front();
  const double lastOxts = oxts.time.back();
  EgiRecord r{};
  for (;;) {
    // Checked before the next record is read.
    if (egi.size() == maxRecords && maxRecords != 0) throw RecordLimitStop(RecordLimitStop::Track::Egi, maxRecords);
    if (!source.next(r, EndOfRecords::Allowed)) return;
    const double time = r[0];
    if (time < firstOxts) continue;
    if (time > lastOxts) return;
    egi.append(time, egiChannels(r, height));
  }
}

// The differences of EGI records [from, to). `knots` are the OXTS times; the
// cursor is this call's own (the two halves run on two threads), and the
// EGI times, mostly increasing, let it find each interval a few knots from
// the last one. It gives exactly rlinLocate's interval.
void fillDifferences(const OxtsTrack& oxts, const RlinKnots& knots, const Track& egi,
                     std::size_t from, std::size_t to, ChannelSeries& d) {
  RlinCursor cursor(knots);
  const double* t = knots.times();
  for (std::size_t k = from; k < to; ++k) {
    const double time = egi.time[k];
    // One search serves all six channels: they share the knot times.
    const RlinPoint point = cursor.locate(time);
    for (Channel c : kChannels) {
      const bool heading = c == Channel::Heading;
      const double difference = rlinValue(point, t, oxts[c].data(), rlinModeOf(c)) - egi[c][k];
      d[c][k] = heading ? foldHeading(difference) : difference;
    }
  }
}

}  // namespace

Matching matchEgiRecords(RecordSource<kEgiRecordWidth>& source, const OxtsTrack& oxts,
                         HeightColumn height, std::size_t expectedRecords,
                         std::size_t maxRecords) {
  Matching matching;
  EgiRecord first{};
  source.next(first, EndOfRecords::Diagnosed);
  matching.startTime = first[0];
  matching.egi.reserve(maxRecords == 0 ? expectedRecords : std::min(expectedRecords, maxRecords));
  try {
    selectRecords(source, oxts, height, maxRecords, matching.egi);
  } catch (...) {
    matching.interruption = std::current_exception();
  }
  source.stopReading();
  matching.differences = differencesAt(oxts, matching.egi);
  return matching;
}

ChannelSeries differencesAt(const OxtsTrack& oxts, const Track& egi) {
  ChannelSeries d;
  const std::size_t n = egi.size();
  // Each half writes its part of every column: the pages are first touched
  // there, on both cores.
  for (SeriesColumn& column : d.channels) column.resize(n);
  const RlinKnots knots(oxts.time.data(), static_cast<int>(oxts.size()));
  parallel::inTwoHalves(n, n * 40, [&](std::size_t from, std::size_t to) {
    fillDifferences(oxts, knots, egi, from, to, d);
  });
  return d;
}

SpacingReport egiSpacing(const Matching& matching) {
  SpacingReport report;
  const std::vector<double>& time = matching.egi.time;
  double prevTime = matching.startTime;
  double sum = 0.0;
  for (std::size_t k = 0; k < time.size(); ++k) {
    const double dt = hoursToSeconds(time[k] - prevTime);
    sum += dt;
    if (dt > report.largestSpacing && k > 0) {
      report.largestSpacing = dt;
      report.timeAtLargest = time[k];
    }
    prevTime = time[k];
  }
  report.count = static_cast<int>(time.size());
  report.averageSpacing = sum / static_cast<double>(report.count);
  return report;
}

void requireTwoMatches(const SpacingReport& report) {
  if (report.count < 2) throw SpliceStop("*** too few egi pts");
}

}  // namespace navsplice::drape
