/*
 * Writes the difference rows and the merged rows by queueing small keys in a BlockWriter, whose
 * render function turns a key into text. A difference row is keyed by its record number, a merged
 * row by a flag and an index into the track the flag selects. The render functions refer to the
 * caller's tracks and series, so these must stay unchanged until finish returns.
 */
#include "program/output_files.hpp"

#include "drape/layouts.hpp"

namespace navsplice::program {

using drape::parallel::BlockWriter;
using drape::parallel::Interruption;
using drape::parallel::LastBlock;

void writeDifferenceLines(textio::FileOutputUnit& file, const std::vector<double>& egiTime,
                          const drape::ChannelSeries& differences, LastBlock last) {
  auto render = [&egiTime, &differences](std::size_t k, char* out) {
    drape::layouts::renderDifferenceRow(out, egiTime[k], differences.valuesAt(k));
  };
  BlockWriter<std::size_t, decltype(render)> writer(
      file, drape::layouts::kDifferenceRowColumns, render, Interruption::Ignored);
  // The count comes from differences, so egiTime needs at least as many entries.
  for (std::size_t k = 0; k < differences.size(); ++k) writer.add(k);
  writer.finish(last);
}

namespace {

// A row of the merged track: matched EGI record `index`, or OXTS sample
// `index` draped.
struct MergedRow {
  // Decides which track index counts in: Egi means the EGI track, Draped the OXTS track.
  RowFlag flag;
  std::size_t index;
};

}  // namespace

void writeMergedLines(textio::FileOutputUnit& file, const drape::MergePlan& plan,
                      const OxtsTrack& oxts, const Track& egi, const drape::ChannelSeries& smoothed) {
  auto render = [&](const MergedRow& row, char* out) {
    if (row.flag == RowFlag::Egi) {
      drape::layouts::renderMergedRow(out, egi.time[row.index], egi.valuesAt(row.index),
                                      RowFlag::Egi);
    } else {
      // Draped values are worked out when the row is rendered, so the queue holds only flag and
      // index.
      drape::layouts::renderMergedRow(out, oxts.time[row.index],
                                      drape::drapedValues(oxts, row.index, egi.time, smoothed),
                                      RowFlag::Draped);
    }
  };
  BlockWriter<MergedRow, decltype(render)> writer(file, drape::layouts::kMergedRowColumns, render,
                                                  Interruption::EndsWriting);
  drape::forEachMergedRow(
      plan, [&](std::size_t k) { writer.add({RowFlag::Egi, k}); },
      [&](std::size_t j) { writer.add({RowFlag::Draped, j}); });
  writer.finish(LastBlock::WrittenNow);
}

}  // namespace navsplice::program
