#pragma once
#include <cstddef>
#include <string_view>

#include "memory/block.hpp"
#include "navsplice/formats.hpp"
#include "parallel/halves.hpp"
#include "textio/interruption.hpp"

namespace navsplice::formats {

// Whether a signal that asks the run to end stops the writing before a block.
enum class Interruption { EndsWriting, Ignored };

// Whether the lines of the last block are written now, or only buffered so
// that a failing write is reported when the run ends.
enum class LastBlock { WrittenNow, Deferred };

// Writes rows of `columns` characters, each followed by CR LF, to an output
// file in order, in blocks: a full block is rendered while the block before
// it is written (this thread renders its first half; the helper writes the
// earlier block, then renders the second half), so writing overlaps
// rendering on two cores. render(row, out) fills out[0, columns). The file
// is opened at the first row; with no row it is left untouched.
//
// The rows waiting and the text of two blocks lie in one memory block of a
// size fixed by the layout.
template <class Row, class Render>
class BlockWriter {
 public:
  static constexpr std::size_t kBlockRows = 4096;

  BlockWriter(OutputSink& file, std::size_t columns, Render render, Interruption interruption)
      : file_(file),
        columns_(columns),
        lineBytes_(columns + 2),
        render_(render),
        interruption_(interruption),
        memory_(bytesFor(lineBytes_), bytesFor(lineBytes_)) {}

  void add(const Row& row) {
    if (!started_) {
      started_ = true;
      file_.begin();
    }
    rows()[pending_++] = row;
    if (pending_ == kBlockRows) renderFullBlock();
  }

  // Writes what is left: the last full block, then the rows after it.
  void finish(LastBlock last) {
    stopIfInterrupted();
    writeRendered(LastBlock::WrittenNow);
    char* const text = blockText(0);
    parallel::inTwoHalves(pending_, pending_ * columns_, [&](std::size_t from, std::size_t to) {
      renderRows(from, to, text);
    });
    rendered_ = {text, pending_ * lineBytes_};
    writeRendered(last);
    pending_ = 0;
  }

 private:
  static std::size_t bytesFor(std::size_t lineBytes) {
    return kBlockRows * (sizeof(Row) + 2 * lineBytes);
  }
  Row* rows() const { return memory_.as<Row>(); }
  char* blockText(std::size_t k) const {
    return memory_.as<char>() + kBlockRows * (sizeof(Row) + k * lineBytes_);
  }

  // Row i's line goes to text + i * lineBytes_: the halves of a block end
  // up one after the other.
  void renderRows(std::size_t from, std::size_t to, char* text) {
    for (std::size_t i = from; i < to; ++i) {
      char* const line = text + i * lineBytes_;
      render_(rows()[i], line);
      line[columns_] = '\r';
      line[columns_ + 1] = '\n';
    }
  }

  void renderFullBlock() {
    stopIfInterrupted();
    // The block that is not waiting to be written.
    char* const text = rendered_.data() == blockText(0) ? blockText(1) : blockText(0);
    const std::size_t middle = pending_ / 2;
    parallel::sideBySide(
        pending_ * columns_, [&] { renderRows(0, middle, text); },
        [&] {
          writeRendered(LastBlock::WrittenNow);
          renderRows(middle, pending_, text);
        });
    rendered_ = {text, pending_ * lineBytes_};
    pending_ = 0;
  }

  // Writes the block rendered last, if any.
  void writeRendered(LastBlock last) {
    if (rendered_.empty()) return;
    file_.write(rendered_, last == LastBlock::Deferred);
    rendered_ = {};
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
  std::size_t lineBytes_;
  Render render_;
  Interruption interruption_;
  memory::Block memory_;
  bool started_ = false;
  std::size_t pending_ = 0;      // rows waiting to be rendered
  std::string_view rendered_;    // rendered, not yet written
};

}  // namespace navsplice::formats
