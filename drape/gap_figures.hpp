#pragma once
#include <span>

#include "navsplice/splice.hpp"

namespace navsplice::drape {

// Fills in each gap's corrections at its start and end and its closing
// error (see Gap), from the merged rows of the engine (a draped row's index
// is its OXTS sample). A few geodetic conversions a gap: nothing else of the
// merge changes.
void addGapFigures(std::span<Gap> gaps, const MergedRows& rows);

// The smoothed difference `difference` at an EGI record `egi` (lat, lon,
// height, ..., heading) as metres east, north and up of the record, and the
// heading difference.
GapCorrection correctionAt(const ChannelValues& egi, const ChannelValues& difference);

// The chord distance in metres between two positions (lat, lon in degrees,
// height in metres above the WGS84 ellipsoid).
double chordMetres(const ChannelValues& from, const ChannelValues& to);

}  // namespace navsplice::drape
