/*
 * Copies a source's records into a stored track, then measures the time steps between its samples.
 * Loading does not check the order of times; oxtsSpacing does, and the count in its report is what
 * requireTwoOxtsSamples tests.
 */
#include "drape/oxts_loading.hpp"

#include "drape/track_room.hpp"

namespace navsplice::drape {

StoredTrack loadOxtsTrack(RecordSource<kOxtsRecordWidth>& source, std::size_t maxRecords) {
  OxtsRecord r{};
  if (!source.next(r, EndOfRecords::Allowed)) return StoredTrack();
  const TrackRoom room = roomFor(source, 0, maxRecords);
  StoredTrack track(0, room.expected, room.most);
  do {
    // Tested with a further record already in hand, so a source of exactly maxRecords records
    // loads whole.
    if (track.size() == maxRecords && maxRecords != 0) {
      throw RecordLimitStop(RecordLimitStop::Track::Oxts, maxRecords);
    }
    if (track.full()) track.reserve(grownRoom(source, 0, track.size(), maxRecords));
    // 270 becomes -90, while 180 itself stays.
    const double heading = r[6] > 180.0 ? r[6] - 360.0 : r[6];
    track.append(r[0], {r[1], r[2], r[3], r[4], r[5], heading});
  } while (source.next(r, EndOfRecords::Allowed));
  track.fit();
  return track;
}

SpacingReport oxtsSpacing(TrackView track) {
  SpacingReport report;
  const std::span<const double> time = track.time;
  report.count = static_cast<int>(time.size());
  double sum = 0.0;
  for (std::size_t k = 1; k < time.size(); ++k) {
    const double dt = hoursToSeconds(time[k] - time[k - 1]);
    // Equal times pass, with a spacing of 0.
    if (dt < 0.0) throw SpliceStop(" *** time inversion", time[k]);
    sum += dt;
    if (dt > report.largestSpacing) {  // on equal spacings the earliest wins
      report.largestSpacing = dt;
      report.timeAtLargest = time[k];
    }
  }
  // An empty track keeps both times at 0, and its average is 0/0, a NaN; one sample averages 0.
  if (!time.empty()) {
    report.firstTime = time.front();
    report.lastTime = time.back();
  }
  // Divided by the number of samples, not of spacings.
  report.averageSpacing = sum / static_cast<double>(report.count);
  return report;
}

void requireTwoOxtsSamples(const SpacingReport& report) {
  if (report.count < 2) throw SpliceStop("*** too few oxts pts");
}

}  // namespace navsplice::drape
