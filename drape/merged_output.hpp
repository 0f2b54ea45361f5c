#pragma once
#include "drape/egi_matching.hpp"
#include "drape/oxts_track.hpp"

namespace navsplice::drape {

// Smooths each difference series forward then backward with rc (spacing
// 1.0, one pass) when the time constant is greater than 0.
void smoothDifferences(DifferenceSeries& series, double drapingTimeConstant);

// Writes "navsplice.coo" (the EGI records from the spool, with the draped
// OXTS samples inside every gap longer than the threshold) and prints the
// final summary.
void writeMergedTrack(textio::Connections& run, const OxtsTrack& track,
                      const DifferenceSeries& series, double gapThreshold);

}  // namespace navsplice::drape
