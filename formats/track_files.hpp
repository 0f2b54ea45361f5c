#pragma once
#include <array>
#include <cstddef>
#include <span>

#include <sys/stat.h>

#include <string>

#include "navsplice/formats.hpp"
#include "textio/free_format.hpp"
#include "textio/input_unit.hpp"

namespace navsplice {

// What looking up a track file found: its status, and for an ordinary file
// opened for reading, the descriptor (kept until the TrackFile goes).
struct TrackFile::Opened {
  std::string path;
  int unitNumber = 0;
  bool identified = false;  // the name could be looked at (status holds it)
  struct stat status {};
  int fd = -1;  // -1: not an ordinary file, or it could not be opened now

  ~Opened();
};

}  // namespace navsplice

namespace navsplice::formats {

using navsplice::kEgiUnit;
using navsplice::kOxtsUnit;

// Attaches a looked-up track file to the unit that reads it: its descriptor,
// or its name to open at the first read (which then raises the failure).
void attachTrackFile(const TrackFile::Opened& file, textio::InputUnit& unit);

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
  // How many records the whole file likely holds, judged from those
  // delivered so far; 0 before the first.
  virtual std::size_t likelyRecords() const { return 0; }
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
  // The records taken from the feed so far: one a line, from line 1 on.
  std::size_t taken() const { return taken_; }
  // The feed's likely count of the file's records, 0 when it cannot tell.
  std::size_t likelyRecords() const { return feed_ != nullptr ? feed_->likelyRecords() : 0; }

 private:
  PlainRecordFeed* feed_;
  std::span<const double> records_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

// The records of an OXTS file. Every record starts at zero: a null value or
// a slash leaves zeros.
// Failures are raised as textio::RunFailure.
class OxtsFileSource final : public RecordSource<kOxtsRecordWidth> {
 public:
  explicit OxtsFileSource(textio::InputUnit& unit, PlainRecordFeed* feed = nullptr);
  bool next(OxtsRecord& record, EndOfRecords atEnd) override;
  // The lines read so far: the line the reading is on.
  std::size_t linesRead() const { return feed_.taken() + unit_.recordsStarted(); }
  std::size_t likelyRecords() const override { return feed_.likelyRecords(); }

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
  bool next(EgiRecord& record, EndOfRecords atEnd) override;
  void stopReading() override { feed_.stopReading(); }
  std::size_t linesRead() const { return feed_.taken() + unit_.recordsStarted(); }
  std::size_t likelyRecords() const override { return feed_.likelyRecords(); }

 private:
  textio::InputUnit& unit_;
  FeedCursor feed_;
  EgiRecord buffer_{};
  std::array<textio::FreeTarget, kEgiRecordWidth> targets_;
  bool first_ = true;
};

}  // namespace navsplice::formats
