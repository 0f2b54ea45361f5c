#pragma once
#include <cstddef>
#include <exception>

#include "drape/channel_series.hpp"
#include "drape/record_source.hpp"
#include "navsplice/track.hpp"

namespace navsplice::drape {

// What matching the EGI records against the OXTS track gives.
struct Matching {
  Track egi;  // the matched EGI records: selected height, heading as read
  ChannelSeries differences;  // OXTS minus EGI at each matched time (egi.time)
  double startTime = 0.0;        // time of the first record, which is never matched
  // What ended the reading early, or null: a stop (too many matches) or a
  // failure of the source. The records matched before it are kept.
  std::exception_ptr interruption;
};

// Reads the EGI records in order: the first only gives the starting time;
// records before the OXTS start are skipped, the first one after the OXTS
// end ends the reading (the rest is never read). A source that has no first
// record raises its failure at once. expectedRecords only sizes storage;
// a match beyond maxRecords (0: no limit) is a RecordLimitStop.
Matching matchEgiRecords(RecordSource<kEgiRecordWidth>& source, const OxtsTrack& oxts,
                         HeightColumn height, std::size_t expectedRecords,
                         std::size_t maxRecords = kDesignedMaxRecords);

// OXTS minus EGI at each EGI time: the five plain channels interpolated in
// plain mode, the heading in heading mode and the difference folded once.
ChannelSeries differencesAt(const OxtsTrack& oxts, const Track& egi);

// The spacing report of the matched records, from the starting time on: the
// first spacing joins the sum but not the largest-gap test. First and last
// time are left at 0 (the EGI report does not show them).
SpacingReport egiSpacing(const Matching& matching);

// Raises the stop "*** too few egi pts" below two matched records.
void requireTwoMatches(const SpacingReport& report);

}  // namespace navsplice::drape
