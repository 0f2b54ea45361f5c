#pragma once
#include "drape/merge_plan.hpp"
#include "drape/parallel/block_writer.hpp"
#include "navsplice/track.hpp"
#include "textio/output_units.hpp"

namespace navsplice::program {

// Writes one "navsplice.dif" line per matched record: its time and the
// differences there.
void writeDifferenceLines(textio::FileOutputUnit& file, const std::vector<double>& egiTime,
                          const drape::ChannelSeries& differences, drape::parallel::LastBlock last);

// Writes the lines of "navsplice.coo" in the order of the plan: EGI rows with
// flag 0, draped OXTS samples with flag 1.
void writeMergedLines(textio::FileOutputUnit& file, const drape::MergePlan& plan,
                      const OxtsTrack& oxts, const Track& egi, const drape::ChannelSeries& smoothed);

}  // namespace navsplice::program
