#pragma once
#include <cstddef>
#include <vector>

#include "parallel/halves.hpp"
#include "textio/interruption.hpp"
#include "navsplice/formats.hpp"
#include "textio/output_units.hpp"

namespace navsplice::formats {

// Whether a signal that asks the run to end stops the writing before a block.
enum class Interruption { EndsWriting, Ignored };

// Whether the lines of the last block are written now, or only buffered so
// that a failing write is reported when the run ends.
enum class LastBlock { WrittenNow, Deferred };

// Writes rows of `columns` characters to an output file in order, in blocks:
// a full block is rendered while the block before it is written (this
// thread renders its first half; the helper writes the earlier block, then
// renders the second half), so writing overlaps rendering on two cores.
// render(row, out) fills out[0, columns). The file is opened at the first
// row; with no row it is left untouched.
template <class Row, class Render>
class BlockWriter {
 public:
  static constexpr std::size_t kBlockRows = 4096;

  BlockWriter(OutputSink& file, std::size_t columns, Render render,
              Interruption interruption)
      : file_(file), columns_(columns), render_(render), interruption_(interruption) {
    pending_.reserve(kBlockRows);
  }

  void add(const Row& row) {
    if (!started_) {
      started_ = true;
      file_.begin();
    }
    pending_.push_back(row);
    if (pending_.size() == kBlockRows) renderFullBlock();
  }

  // Writes what is left: the last full block, then the rows after it.
  void finish(LastBlock last) {
    stopIfInterrupted();
    writeRendered(LastBlock::WrittenNow);
    RenderedBlock& block = blocks_[0];
    parallel::inTwoHalves(pending_.size(), pending_.size() * columns_,
                [&](std::size_t from, std::size_t to) {
                  renderRows(from, to, from == 0 ? block.first : block.second);
                });
    rendered_ = &block;
    writeRendered(last);
    pending_.clear();
  }

 private:
  struct RenderedBlock {
    textio::FileRecordBlock first;
    textio::FileRecordBlock second;
  };

  void renderRows(std::size_t from, std::size_t to, textio::FileRecordBlock& into) {
    for (std::size_t i = from; i < to; ++i) render_(pending_[i], into.addRecord(columns_));
  }

  void renderFullBlock() {
    stopIfInterrupted();
    RenderedBlock& block = rendered_ == &blocks_[0] ? blocks_[1] : blocks_[0];
    const std::size_t middle = pending_.size() / 2;
    parallel::sideBySide(
        pending_.size() * columns_, [&] { renderRows(0, middle, block.first); },
        [&] {
          writeRendered(LastBlock::WrittenNow);
          renderRows(middle, pending_.size(), block.second);
        });
    rendered_ = &block;
    pending_.clear();
  }

  // Writes the block rendered last, if any.
  void writeRendered(LastBlock last) {
    if (rendered_ == nullptr) return;
    const bool defer = last == LastBlock::Deferred;
    file_.write(rendered_->first.text(), defer);
    file_.write(rendered_->second.text(), defer);
    rendered_->first.clear();
    rendered_->second.clear();
    rendered_ = nullptr;
  }

  // A signal that ends the writing stops it before the next block: the
  // blocks rendered before it are written.
  void stopIfInterrupted() {
    if (interruption_ != Interruption::EndsWriting || textio::pendingInterruption == 0) return;
    writeRendered(LastBlock::WrittenNow);
    textio::throwIfInterrupted();
  }

  OutputSink& file_;
  std::size_t columns_;
  Render render_;
  Interruption interruption_;
  bool started_ = false;
  std::vector<Row> pending_;
  RenderedBlock blocks_[2];
  RenderedBlock* rendered_ = nullptr;  // rendered, not yet written
};

}  // namespace navsplice::formats
