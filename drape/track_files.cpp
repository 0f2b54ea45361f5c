/*
 * Delivers track records from two supplies in turn: first the plain lines read ahead by a feed,
 * then free-format reading from the connection. FeedCursor makes the switch once, and both sources
 * ask it first. They differ in what a skipped value leaves behind: OXTS clears its buffer, EGI
 * carries it over.
 */
#include "drape/track_files.hpp"

#include <algorithm>

namespace navsplice::drape {
namespace {

// The targets refer to the buffer's elements, so the buffer must stay in place as long as they are
// used.
template <std::size_t Width>
std::array<textio::FreeTarget, Width> targetsOf(std::array<double, Width>& buffer) {
  std::array<textio::FreeTarget, Width> targets{};
  for (std::size_t c = 0; c < Width; ++c) targets[c] = textio::FreeTarget::real(buffer[c]);
  return targets;
}

bool readInto(textio::InputUnit& unit, std::span<const textio::FreeTarget> targets,
              textio::EndOfData endOfData) {
  return textio::readFreeFormat(unit, targets, endOfData) == textio::ReadOutcome::Complete;
}

}  // namespace

bool FeedCursor::take(double* out, std::size_t width, textio::InputUnit& unit) {
  if (feed_ == nullptr) return false;
  // Also true on the first call, when both are zero. next_ counts numbers, not records: at width 8
  // it goes 0, 8, 16.
  if (next_ == records_.size()) {
    records_ = feed_->nextRecords();
    next_ = 0;
    if (records_.empty()) {
      // Dropping the feed after the handover sends every later call straight to the connection.
      feed_->handOver(unit);
      feed_ = nullptr;
      return false;
    }
  }
  std::copy_n(records_.data() + next_, width, out);
  next_ += width;
  return true;
}

OxtsFileSource::OxtsFileSource(textio::InputUnit& unit, PlainRecordFeed* feed)
    : unit_(unit), feed_(feed), targets_(targetsOf(buffer_)) {}

bool OxtsFileSource::next(OxtsRecord& record, textio::EndOfData endOfData) {
  if (feed_.take(record.data(), record.size(), unit_)) return true;
  buffer_.fill(0.0);
  if (!readInto(unit_, targets_, endOfData)) return false;
  record = buffer_;
  return true;
}

EgiFileSource::EgiFileSource(textio::InputUnit& unit, PlainRecordFeed* feed)
    : unit_(unit), feed_(feed), targets_(targetsOf(buffer_)) {}

bool EgiFileSource::next(EgiRecord& record, textio::EndOfData endOfData) {
  // A plain line sets every number, as reading it into the buffer does.
  if (!feed_.take(buffer_.data(), buffer_.size(), unit_) &&
      !readInto(unit_, targets_, endOfData)) {
    return false;
  }
  // Copied out before the buffer is cut down, so the caller gets the first record whole. If the
  // second line then skips its latitude it reads 0, but a skipped height repeats the first line's.
  record = buffer_;
  if (first_) {
    first_ = false;
    const EgiRecord heightsOnly{0.0, 0.0, 0.0, buffer_[kEgiHeightA], 0.0, 0.0, 0.0,
                                buffer_[kEgiHeightB]};
    buffer_ = heightsOnly;
  }
  return true;
}

}  // namespace navsplice::drape
