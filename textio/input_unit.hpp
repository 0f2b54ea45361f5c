#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/zeroed_bytes.hpp"

namespace navsplice::textio {

// How a carriage return inside a line is taken.
enum class CarriageReturnRule {
  EndsRecordData,      // track files: the first CR ends the record's data
  OnlyBeforeLineFeed,  // standard input: only a CR directly before the LF is dropped
};

// A text unit read record by record. A record is the data of one line
// without its line end; the last line counts even without a line feed.
// Records of any length are scanned through a fixed buffer, so memory stays
// bounded whatever the input.
class InputUnit {
 public:
  static constexpr int kEndOfRecord = -1;

  static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
  // Bytes allocated after the buffer so that 8-byte loads near its end stay
  // inside the allocation.
  static constexpr std::size_t kLoadPadding = 8;

  // bufferSize: at least 512 bytes (tests use small buffers to exercise
  // records longer than the buffer).
  InputUnit(int unitNumber, CarriageReturnRule rule, std::size_t bufferSize = kDefaultBufferSize);
  ~InputUnit();
  InputUnit(const InputUnit&) = delete;
  InputUnit& operator=(const InputUnit&) = delete;

  // Reads from an open descriptor (standard input), or from a path opened
  // at the first read.
  void attachDescriptor(int fd);
  // Reads from an open descriptor that the unit closes when it goes.
  void adoptDescriptor(int fd);
  void attachPath(std::string path);
  int unitNumber() const { return unitNumber_; }
  const std::string& path() const { return path_; }

  // Skips what is left of the current record and starts the next one.
  // False when not one byte is left.
  bool nextRecord();
  // The records started so far: the line the unit is on, counted from
  // where it began to read.
  std::uint64_t recordsStarted() const { return recordsStarted_; }

  // The byte at the scan position, or kEndOfRecord at the record's data end.
  int peek() {
    if (pos_ < dataEnd_) return static_cast<unsigned char>(buffer_[pos_]);
    return peekSlow();
  }
  void advance(std::size_t n = 1) { pos_ += n; }

  // The rest of the record from the scan position, as far as it is held:
  // at least `want` bytes unless the record's data end sooner.
  std::string_view window(std::size_t want) {
    if (!dataEndFinal_ && dataEnd_ - pos_ < want) return windowSlow(want);
    return {buffer_.data() + pos_, dataEnd_ - pos_};
  }

  // The rest of the record from the scan position as far as it is held now,
  // and whether the record's data end there.
  std::string_view held() const { return {buffer_.data() + pos_, dataEnd_ - pos_}; }
  // Scanners may load (not use) bytes up to here, past the held data.
  const char* loadableEnd() const { return buffer_.data() + buffer_.size(); }
  bool heldToRecordEnd() const { return dataEndFinal_; }

  // Bytes of the current record in front of the scan position.
  std::uint64_t column() const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(pos_) - recordOrigin_);
  }

  // The current record's data, cut after kEchoLimit bytes, whatever the
  // buffer size (for a diagnostic: the scan of the record ends here).
  std::string recordEcho();

 private:
  int peekSlow();
  std::string_view windowSlow(std::size_t want);
  void openIfNeeded();
  bool fill();  // reads more bytes behind tail_; false at the end of the data
  void compact(std::size_t from);
  void locateRecordEnd();
  void extendRecord();
  bool makeRoom();  // false when the buffer is still full
  void keepForEcho(std::size_t from, std::size_t to);
  std::size_t lowestHeld() const;

  int unitNumber_;
  CarriageReturnRule rule_;
  int fd_ = -1;
  bool ownsDescriptor_ = false;
  std::string path_;
  bool endOfData_ = false;

  std::size_t capacity_;      // usable bytes of buffer_
  ZeroedBytes buffer_;  // capacity_ bytes and kLoadPadding zero bytes after them
  std::size_t tail_ = 0;  // end of the bytes read

  bool haveRecord_ = false;
  std::uint64_t recordsStarted_ = 0;
  std::int64_t recordOrigin_ = 0;  // buffer index of the record's first byte (negative once dropped)
  std::size_t pos_ = 0;            // scan position
  std::size_t dataEnd_ = 0;        // end of the record's data held in the buffer
  bool dataEndFinal_ = false;      // dataEnd_ is the end of the record's data
  bool lineEndFound_ = false;      // nextLine_ is known
  std::size_t nextLine_ = 0;       // first byte of the next record
  std::size_t searchFrom_ = 0;     // where the search for the line feed goes on
  std::string dropped_;  // the record's first bytes dropped from the buffer (up to kEchoLimit)
};

}  // namespace navsplice::textio
