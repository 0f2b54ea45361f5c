#pragma once
#include <memory>
#include <span>

#include "formats/block_writer.hpp"
#include "navsplice/formats.hpp"

namespace navsplice::formats {

// One "navsplice.dif" row per record of `differences`: its time and the
// differences there.
void writeDifferenceRows(OutputSink& file, TrackView differences, LastBlock last);

// The rows of "navsplice.coo" in merge order: EGI rows with flag 0, draped
// OXTS samples with flag 1.
void writeMergedRows(OutputSink& file, const MergedRows& rows);

// The writer of the format "coo": files[0] the merged track, files[1] the
// differences.
std::unique_ptr<OutputWriter> makeCooWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files);

}  // namespace navsplice::formats
