// The designed output files: "NAME.coo", the merged track in 73-column rows
// with a flag, and "NAME.dif", the raw differences in 70-column rows, both
// with CR LF line ends. The differences are written as soon as they are
// matched, the merged track at the end.
#include "formats/coo.hpp"

#include "formats/block_writer.hpp"
#include "formats/coo_layout.hpp"

namespace navsplice::formats {

void writeDifferenceRows(OutputSink& file, TrackView differences, LastBlock last) {
  auto render = [&differences](std::size_t k, char* out) {
    layouts::renderDifferenceRow(out, differences.time[k], differences.valuesAt(k));
  };
  BlockWriter<std::size_t, decltype(render)> writer(file, layouts::kDifferenceRowColumns, render,
                                                    Interruption::Ignored);
  for (std::size_t k = 0; k < differences.size(); ++k) writer.add(k);
  writer.finish(last);
}

void writeMergedRows(OutputSink& file, const MergedRows& rows) {
  auto render = [&rows](const MergedRows::Row& row, char* out) {
    layouts::renderMergedRow(out, rows.time(row), rows.values(row), row.flag);
  };
  BlockWriter<MergedRows::Row, decltype(render)> writer(file, layouts::kMergedRowColumns, render,
                                                        Interruption::EndsWriting);
  rows.forEach([&writer](MergedRows::Row row) { writer.add(row); });
  writer.finish(LastBlock::WrittenNow);
}

namespace {

class CooWriter final : public OutputWriter {
 public:
  CooWriter(OutputSink& merged, OutputSink& differences)
      : merged_(merged), differences_(differences) {}

  // When the reading ended early, the lines matched before it are only
  // buffered: a failing write is then reported after the reading's failure.
  void matched(TrackView /*egi*/, TrackView rawDifferences, bool readingEndedEarly) override {
    writeDifferenceRows(differences_, rawDifferences,
                        readingEndedEarly ? LastBlock::Deferred : LastBlock::WrittenNow);
  }
  void merged(const MergedRows& rows, std::span<const Gap> /*gaps*/,
              const MergeSummary& /*summary*/) override {
    writeMergedRows(merged_, rows);
  }

 private:
  OutputSink& merged_;
  OutputSink& differences_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeCooWriter(const OutputSettings& /*settings*/,
                                            std::span<OutputSink* const> files) {
  return std::make_unique<CooWriter>(*files[0], *files[1]);
}

}  // namespace navsplice::formats
