#pragma once
#include <cstddef>

#include "drape/record_source.hpp"
#include "navsplice/track.hpp"

namespace navsplice::drape {

// Loads the whole OXTS track, folding headings above 180 once. Raises a
// RecordLimitStop at a record beyond maxRecords (0: no limit). The storage
// is sized once from expectedSamples (capped by the limit).
OxtsTrack loadOxtsTrack(RecordSource<kOxtsRecordWidth>& source, std::size_t expectedSamples,
                        std::size_t maxRecords = kDesignedMaxRecords);

// The spacing report of the track. Raises the stop " *** time inversion",
// with that time, at a time smaller than the one before it.
SpacingReport oxtsSpacing(const OxtsTrack& track);

// Raises the stop "*** too few oxts pts" below two samples: interpolation
// needs two knots.
void requireTwoOxtsSamples(const SpacingReport& report);

}  // namespace navsplice::drape
