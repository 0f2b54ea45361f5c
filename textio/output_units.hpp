#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "textio/line_template.hpp"
#include "textio/replaced_file.hpp"

namespace navsplice::textio {

// The sizes of the blocks an output channel writes (powers of two): blocks
// of `first` bytes, and of `largest` once `largestFrom` bytes are written.
struct ChannelBlocks {
  std::size_t first;
  std::size_t largest;
  std::uint64_t largestFrom;
};

// Buffered writing to a descriptor, in whole blocks counted from the first
// byte the channel writes, and the rest at the flush: a file written from
// its start then gets its pages in whole aligned blocks, which the page
// cache takes in large folios (on ext4 a file written in aligned pieces of
// 256 KiB costs about half as much kernel time as one written in pieces of
// 100 KB at any offset, and frees faster when it is replaced; 1 MiB is no
// quicker and costs memory). A file starts with small blocks, so that a
// small file's buffer costs few fresh pages. Bytes enough for whole blocks
// go out without a copy. A failed write raises the system-failure
// diagnostic once; the unit then discards whatever it is given.
class OutputChannel {
 public:
  static constexpr ChannelBlocks kStreamBlocks{std::size_t{64} << 10, std::size_t{64} << 10, 0};
  static constexpr ChannelBlocks kFileBlocks{std::size_t{64} << 10, std::size_t{256} << 10,
                                             std::uint64_t{4} << 20};
  OutputChannel(int unitNumber, int fd, ChannelBlocks blocks = kStreamBlocks)
      : unitNumber_(unitNumber), fd_(fd), blocks_(blocks), blockBytes_(blocks.first) {}
  void append(std::string_view bytes) {
    if (buffer_.size() + bytes.size() < blockBytes_) {
      // Room for one block at once: grown by doubling, the buffer would
      // pass through smaller ones and end up twice as large.
      if (buffer_.capacity() < blockBytes_) buffer_.reserve(blockBytes_);
      buffer_.append(bytes);
      return;
    }
    appendBlocks(bytes);
  }
  // Writes what is buffered (its end need not end a block).
  void flush();
  bool failed() const { return failed_; }
  int unitNumber() const { return unitNumber_; }
  std::uint64_t bytesWritten() const { return bytesWritten_; }

 protected:
  int unitNumber_;
  int fd_;
  std::string buffer_;
  std::uint64_t bytesWritten_ = 0;
  bool failed_ = false;

 private:
  // The buffer topped up to a block and written, whole blocks of `bytes`
  // written without a copy, the rest kept.
  void appendBlocks(std::string_view bytes);
  void writeOut(const char* data, std::size_t size);
  // Takes the largest blocks once due, at an offset they align with.
  void growBlocks();
  ChannelBlocks blocks_;
  std::size_t blockBytes_;
};

// Standard output with line-printer carriage control: the first column of
// each record is the line-advance character (always a blank here) and is
// not shown; a record's line end is written when the next record or the end
// of the run comes, unless a record break ended it.
class StandardOutputUnit : public RecordSink {
 public:
  explicit StandardOutputUnit(int fd = 1) : channel_(6, fd) {}
  void putRecord(std::string_view record, bool endedByBreak) override;
  // Writes the file-name question on a line of its own; the line stays open.
  void writeQuestion(int unitNumber);
  void endOpenLine();
  void flush() { channel_.flush(); }
  bool failed() const { return channel_.failed(); }

 private:
  OutputChannel channel_;
  bool lineOpen_ = false;
};

// Standard error: every record is followed at once by CR LF.
class StandardErrorUnit : public RecordSink {
 public:
  explicit StandardErrorUnit(int fd = 2) : fd_(fd) {}
  void putRecord(std::string_view record, bool endedByBreak) override;

 private:
  int fd_;
};

// An output file in the working directory: created empty at connection when
// missing; an existing file is opened at the first write, overwritten from
// its first byte and cut after the last byte written when the run ends.
class FileOutputUnit : public RecordSink {
 public:
  explicit FileOutputUnit(int unitNumber)
      : channel_(unitNumber, -1, OutputChannel::kFileBlocks) {}
  ~FileOutputUnit() override;
  FileOutputUnit(const FileOutputUnit&) = delete;
  FileOutputUnit& operator=(const FileOutputUnit&) = delete;

  void connect(std::string path);
  // Connects a file replaced whole: written under a temporary name beside
  // `path` (made now) and put in place by commit(); otherwise removed.
  void connectReplacing(std::string path);
  void putRecord(std::string_view record, bool endedByBreak) override;
  // Opens the file for the records that follow, as the first record written
  // would (for writers that hand over records in blocks).
  void beginWriting();
  // Appends records already rendered with their line ends (see
  // FileRecordBlock). deferWrite: only buffer them, so that a failing write
  // is reported when the run ends rather than now.
  void putRenderedRecords(std::string_view lines, bool deferWrite = false);
  // Writes out what is buffered and cuts a written file after its last byte.
  void finish();
  // A file replaced whole, once finish() wrote out its buffer: closes it (a
  // failure seen only then, a quota or a full disk on a network file
  // system, comes out here); commit() then puts
  // it in place, discard() removes it. The first two raise the
  // system-failure diagnostic when they fail.
  void finishReplacing();
  void commit();
  void discard();
  bool replaces() const { return replaced_ != nullptr; }
  bool connected() const { return connected_; }
  std::uint64_t bytesWritten() const { return channel_.bytesWritten(); }
  const std::string& path() const { return path_; }

 private:
  class Channel : public OutputChannel {
   public:
    using OutputChannel::OutputChannel;
    void setDescriptor(int fd) { fd_ = fd; }
    int descriptor() const { return fd_; }
    bool hasData() const { return bytesWritten_ > 0 || !buffer_.empty(); }
    void appendWithoutWriting(std::string_view bytes) { buffer_.append(bytes); }
  };
  void openForWriting();

  Channel channel_;
  std::string path_;
  std::unique_ptr<ReplacedFile> replaced_;
  bool connected_ = false;
  bool written_ = false;
};

// Records rendered into memory the way a disk file takes them (each followed
// by CR LF), to be handed to a FileOutputUnit in one piece.
class FileRecordBlock : public RecordSink {
 public:
  void putRecord(std::string_view record, bool /*endedByBreak*/) override {
    char* room = addRecord(record.size());
    if (!record.empty()) std::memcpy(room, record.data(), record.size());
  }
  // Room for a record of `length` bytes, already followed by its CR LF; the
  // caller fills it.
  char* addRecord(std::size_t length) {
    if (capacity_ - size_ < length + 2) grow(length + 2);
    char* record = bytes_.get() + size_;
    record[length] = '\r';
    record[length + 1] = '\n';
    size_ += length + 2;
    return record;
  }
  std::string_view text() const { return {bytes_.get(), size_}; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t more);

  std::unique_ptr<char[]> bytes_;  // not cleared: every byte is written before it is used
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace navsplice::textio
