#include "drape/egi_matching.hpp"

#include "drape/rlin.hpp"
#include "drape/track_room.hpp"
#include "parallel/halves.hpp"

namespace navsplice::drape {
namespace {

// Appends the records inside [first OXTS time, last OXTS time] to the
// matched records. Both bounds are inclusive; a time that is not a number
// fails both tests and is matched. The storage is made at the first match,
// when the source can tell best how many records are left.
void selectRecords(RecordSource<kEgiRecordWidth>& source, TrackView oxts, HeightColumn height,
                   std::size_t maxRecords, StoredTrack& egi) {
  const double firstOxts = oxts.time.front();
  const double lastOxts = oxts.time.back();
  std::size_t read = 1;  // the first record
  std::size_t firstMatch = 0;  // records read before the first match
  EgiRecord r{};
  for (;;) {
    // Checked before the next record is read.
    if (egi.size() == maxRecords && maxRecords != 0) throw RecordLimitStop(RecordLimitStop::Track::Egi, maxRecords);
    if (!source.next(r, EndOfRecords::Allowed)) return;
    ++read;
    const double time = r[0];
    if (time < firstOxts) continue;
    if (time > lastOxts) return;
    if (egi.size() == 0) {
      const TrackRoom room = roomFor(source, read - 1, maxRecords);
      egi = StoredTrack(kChannelCount, room.expected, room.most);
      firstMatch = read - 1;
    } else if (egi.full()) {
      egi.reserve(grownRoom(source, firstMatch, egi.size(), maxRecords));
    }
    egi.append(time, egiChannels(r, height));
  }
}

// The differences of EGI records [from, to). `knots` are the OXTS times; the
// cursor is this call's own (the two halves run on two threads), and the
// EGI times, mostly increasing, let it find each interval a few knots from
// the last one. It gives exactly rlinLocate's interval.
void fillDifferences(TrackView oxts, const RlinKnots& knots, TrackView egi, std::size_t from,
                     std::size_t to, const std::array<std::span<double>, kChannelCount>& d) {
  RlinCursor cursor(knots);
  const double* t = knots.times();
  for (std::size_t k = from; k < to; ++k) {
    // One search serves all six channels: they share the knot times.
    const RlinPoint point = cursor.locate(egi.time[k]);
    for (Channel c : kChannels) {
      const bool heading = c == Channel::Heading;
      const double difference = rlinValue(point, t, oxts[c].data(), rlinModeOf(c)) - egi[c][k];
      d[static_cast<std::size_t>(c)][k] = heading ? foldHeading(difference) : difference;
    }
  }
}

}  // namespace

TrackView Matching::differences() const {
  std::array<std::span<const double>, kChannelCount> columns;
  for (std::size_t c = 0; c < kChannelCount; ++c) columns[c] = egi.extra(c);
  return TrackView(egi.time(), columns);
}

std::array<std::span<double>, kChannelCount> Matching::differenceColumns() {
  std::array<std::span<double>, kChannelCount> columns;
  for (std::size_t c = 0; c < kChannelCount; ++c) columns[c] = egi.extra(c);
  return columns;
}

Matching matchEgiRecords(RecordSource<kEgiRecordWidth>& source, TrackView oxts,
                         HeightColumn height, std::size_t maxRecords) {
  Matching matching;
  EgiRecord first{};
  source.next(first, EndOfRecords::Diagnosed);
  matching.startTime = first[0];
  try {
    selectRecords(source, oxts, height, maxRecords, matching.egi);
  } catch (...) {
    matching.interruption = std::current_exception();
  }
  source.stopReading();
  matching.egi.fit();
  computeDifferences(oxts, matching);
  return matching;
}

void computeDifferences(TrackView oxts, Matching& matching) {
  const std::size_t n = matching.egi.size();
  const std::array<std::span<double>, kChannelCount> d = matching.differenceColumns();
  const RlinKnots knots(oxts.time.data(), static_cast<int>(oxts.size()));
  const TrackView egi = matching.egi.view();
  // Each half writes its part of every column: the pages are first touched
  // there, on both cores.
  parallel::inTwoHalves(n, n * 40, [&](std::size_t from, std::size_t to) {
    fillDifferences(oxts, knots, egi, from, to, d);
  });
}

SpacingReport egiSpacing(const Matching& matching) {
  SpacingReport report;
  const std::span<const double> time = matching.egi.time();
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
