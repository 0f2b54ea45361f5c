#pragma once
#include <array>
#include <cstddef>
#include <exception>
#include <span>

#include "drape/record_source.hpp"
#include "drape/stored_track.hpp"
#include "navsplice/track.hpp"

namespace navsplice::drape {

// What matching the EGI records against the OXTS track gives.
struct Matching {
  // The matched EGI records (selected height, heading as read), with the
  // OXTS-minus-EGI differences at their times in the six columns after
  // them: the largest phase of the run in one block.
  StoredTrack egi{kChannelCount};
  double startTime = 0.0;  // time of the first record, which is never matched
  // What ended the reading early, or null: a stop (too many matches) or a
  // failure of the source. The records matched before it are kept.
  std::exception_ptr interruption;

  // The differences, at the matched times.
  TrackView differences() const;
  // Their columns, to be written in place.
  std::array<std::span<double>, kChannelCount> differenceColumns();
};

// Reads the EGI records in order: the first only gives the starting time;
// records before the OXTS start are skipped, the first one after the OXTS
// end ends the reading (the rest is never read). A source that has no first
// record raises its failure at once. A match beyond maxRecords (0: no
// limit) is a RecordLimitStop. The storage is sized once, at the first
// match (see track_room.hpp).
Matching matchEgiRecords(RecordSource<kEgiRecordWidth>& source, TrackView oxts,
                         HeightColumn height, std::size_t maxRecords = kDesignedMaxRecords);

// Writes the differences of the matched records: OXTS minus EGI at each EGI
// time, the five plain channels interpolated in plain mode, the heading in
// heading mode and the difference folded once.
void computeDifferences(TrackView oxts, Matching& matching);

// The spacing report of the matched records, from the starting time on: the
// first spacing joins the sum but not the largest-gap test. First and last
// time are left at 0 (the EGI report does not show them).
SpacingReport egiSpacing(const Matching& matching);

// Raises the stop "*** too few egi pts" below two matched records.
void requireTwoMatches(const SpacingReport& report);

}  // namespace navsplice::drape
