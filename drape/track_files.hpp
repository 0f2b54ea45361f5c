#pragma once
#include <array>
#include <cstddef>
#include <span>

#include "drape/record_source.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::drape {

// Unit numbers of the track files, named in their diagnostics.
inline constexpr int kOxtsUnit = 10;
inline constexpr int kEgiUnit = 11;

// The records of a track file's first plain lines (lines of exactly the
// record's count of plain numbers), read from the file ahead of its
// connection. After them the connection reads on from the first byte they
// did not take, so the records are those that reading the file record by
// record gives.
class PlainRecordFeed {
 public:
  virtual ~PlainRecordFeed() = default;
  // The next records in file order, one after the other; empty once the
  // plain lines end. Valid until the next call.
  virtual std::span<const double> nextRecords() = 0;
  // Once nextRecords() came back empty: gives `unit` the file from the first
  // byte not taken (or leaves the unit to open the file itself).
  virtual void handOver(textio::InputUnit& unit) = 0;
  // No more records are likely to be asked for: reading ahead stops and
  // what was read ahead goes (records asked for after all come from the
  // records delivered last, then from the connection).
  virtual void stopReading() = 0;
};

// Records taken from a feed until it ends, then from the connection.
class FeedCursor {
 public:
  explicit FeedCursor(PlainRecordFeed* feed) : feed_(feed) {}
  // Copies the next record's `width` numbers to `out`; false once the feed
  // has ended (it has then handed the file over to `unit`).
  bool take(double* out, std::size_t width, textio::InputUnit& unit);
  void stopReading() {
    if (feed_ != nullptr) feed_->stopReading();
  }

 private:
  PlainRecordFeed* feed_;
  std::span<const double> records_;
  std::size_t next_ = 0;
};

// The records of an OXTS file. Every record starts at zero: a null value or
// a slash leaves zeros.
class OxtsFileSource final : public RecordSource<kOxtsRecordWidth> {
 public:
  explicit OxtsFileSource(textio::InputUnit& unit, PlainRecordFeed* feed = nullptr);
  bool next(OxtsRecord& record, textio::EndOfData endOfData) override;

 private:
  textio::InputUnit& unit_;
  FeedCursor feed_;
  OxtsRecord buffer_{};
  std::array<textio::FreeTarget, kOxtsRecordWidth> targets_;
};

// The records of an EGI file, read into one buffer that is kept from line to
// line: a null value or a slash leaves the previous line's value. Of the
// first record only the two height columns stay in the buffer.
class EgiFileSource final : public RecordSource<kEgiRecordWidth> {
 public:
  explicit EgiFileSource(textio::InputUnit& unit, PlainRecordFeed* feed = nullptr);
  bool next(EgiRecord& record, textio::EndOfData endOfData) override;
  void stopReading() override { feed_.stopReading(); }

 private:
  textio::InputUnit& unit_;
  FeedCursor feed_;
  EgiRecord buffer_{};
  std::array<textio::FreeTarget, kEgiRecordWidth> targets_;
  bool first_ = true;
};

}  // namespace navsplice::drape
