#pragma once
#include <cstddef>

#include "drape/record_source.hpp"
#include "drape/stored_track.hpp"
#include "navsplice/track.hpp"

namespace navsplice::drape {

// Loads the whole OXTS track, folding headings above 180 once. Raises a
// RecordLimitStop at a record beyond maxRecords (0: no limit). The storage
// is sized once, when the first record has arrived (see track_room.hpp).
StoredTrack loadOxtsTrack(RecordSource<kOxtsRecordWidth>& source,
                          std::size_t maxRecords = kDesignedMaxRecords);

// The spacing report of the track. Raises the stop " *** time inversion",
// with that time, at a time smaller than the one before it.
SpacingReport oxtsSpacing(TrackView track);

// Raises the stop "*** too few oxts pts" below two samples: interpolation
// needs two knots.
void requireTwoOxtsSamples(const SpacingReport& report);

}  // namespace navsplice::drape
