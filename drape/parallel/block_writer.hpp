#pragma once
#include <cstddef>
#include <vector>

#include "drape/parallel/halves.hpp"
#include "textio/interruption.hpp"
#include "textio/output_units.hpp"

namespace navsplice::drape::parallel {

// Whether a signal that asks the run to end stops the writing before a block.
enum class Interruption { EndsWriting, Ignored };

// Whether the lines of the last block are written now, or only buffered so
// that a failing write is reported when the run ends.
enum class LastBlock { WrittenNow, Deferred };

// Writes rows of `columns` characters to an output file in order, in blocks:
// the rows of a block are rendered in two halves (on two cores when the
// block is large enough) and written. render(row, out) fills out[0, columns).
// The file is opened at the first row; with no row it is left untouched.
template <class Row, class Render>
class BlockWriter {
 public:
  static constexpr std::size_t kBlockRows = 4096;

  BlockWriter(textio::FileOutputUnit& file, std::size_t columns, Render render,
              Interruption interruption)
      : file_(file), columns_(columns), render_(render), interruption_(interruption) {
    pending_.reserve(kBlockRows);
  }

  void add(const Row& row) {
    if (!started_) {
      started_ = true;
      file_.beginWriting();
    }
    pending_.push_back(row);
    if (pending_.size() == kBlockRows) writePending(LastBlock::WrittenNow);
  }

  void finish(LastBlock last) { writePending(last); }

 private:
  void writePending(LastBlock last) {
    if (interruption_ == Interruption::EndsWriting) textio::throwIfInterrupted();
    inTwoHalves(pending_.size(), pending_.size() * columns_,
                [this](std::size_t from, std::size_t to) {
                  textio::FileRecordBlock& block = from == 0 ? first_ : second_;
                  for (std::size_t i = from; i < to; ++i) {
                    render_(pending_[i], block.addRecord(columns_));
                  }
                });
    const bool defer = last == LastBlock::Deferred;
    file_.putRenderedRecords(first_.text(), defer);
    file_.putRenderedRecords(second_.text(), defer);
    first_.clear();
    second_.clear();
    pending_.clear();
  }

  textio::FileOutputUnit& file_;
  std::size_t columns_;
  Render render_;
  Interruption interruption_;
  bool started_ = false;
  std::vector<Row> pending_;
  textio::FileRecordBlock first_;
  textio::FileRecordBlock second_;
};

}  // namespace navsplice::drape::parallel
