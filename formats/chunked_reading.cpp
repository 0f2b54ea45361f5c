#include "formats/chunked_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "formats/positioned_read.hpp"
#include "memory/block.hpp"
#include "parallel/helper_thread.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"
#include "textio/interruption.hpp"
#include "textio/plain_lines.hpp"

namespace navsplice::formats {
namespace {

// The text read for a chunk: the byte before it, the chunk, the slack.
std::size_t textBytes(const ChunkLayout& layout) {
  return static_cast<std::size_t>(1 + layout.chunkBytes + layout.lineSlack);
}
std::size_t textAllocation(const ChunkLayout& layout) {
  return textBytes(layout) + textio::InputUnit::kLoadPadding;
}

// The bytes past the text read are only ever loaded, never used: a buffer
// reused from an earlier chunk or file needs no clearing.
memory::Block newTextBuffer(const ChunkLayout& layout) {
  return memory::Block(textAllocation(layout), textAllocation(layout));
}

// Whether the file behind `fd` still has the size and times it had.
bool unchangedSince(const struct stat& then, int fd) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

}  // namespace

// The plain lines of one chunk: those that start in
// [index * chunkBytes, (index + 1) * chunkBytes).
struct ParsedChunk {
  enum class State { Waiting, Parsing, Parsed };
  std::size_t index = 0;
  State state = State::Waiting;
  memory::Block values;  // the numbers of its records, one record after the other
  std::size_t records = 0;
  std::uint64_t start = 0;  // its first line
  std::uint64_t end = 0;    // the first byte not taken
  bool whole = false;       // every line of the chunk was taken
};

class ChunkedFile final : public PlainRecordFeed {
 public:
  ChunkedFile(TrackFileReading& owner, int fd, const struct stat& status, std::size_t width)
      : owner_(owner),
        layout_(owner.layout_),
        fd_(fd),
        opened_(status),
        width_(width),
        size_(static_cast<std::uint64_t>(status.st_size)),
        chunkCount_(static_cast<std::size_t>((size_ + layout_.chunkBytes - 1) / layout_.chunkBytes)),
        slots_(std::min(std::max<std::size_t>(layout_.chunksAhead, 1), chunkCount_)) {
    for (std::size_t s = 0; s < slots_.size(); ++s) slots_[s].index = s;
  }
  std::uint64_t size() const { return size_; }

  std::span<const double> nextRecords() override;
  std::size_t likelyRecords() const override;
  void handOver(textio::InputUnit& unit) override;
  void stopReading() override { owner_.stop(); }

  // Under the owner's lock: a chunk in the window that nobody parses yet.
  ParsedChunk* waitingChunk();
  // Parses `chunk` with the owner's lock released.
  void parseUnlocked(std::unique_lock<std::mutex>& lock, ParsedChunk& chunk, char* text);
  // Under the owner's lock, once no chunk is parsed: ends the plain records
  // and gives back the memory of the chunks and buffers, but for the chunk
  // whose records the reader still holds.
  void releaseAll();

 private:
  ParsedChunk& slot(std::size_t index) { return slots_[index % slots_.size()]; }
  void release(std::size_t index);
  void waitUntilParsed(std::unique_lock<std::mutex>& lock, ParsedChunk& chunk);
  void parse(ParsedChunk& chunk, char* text) const;

  TrackFileReading& owner_;
  const ChunkLayout layout_;
  int fd_;  // the caller's, read with pread until it goes to the connection
  struct stat opened_;
  std::size_t width_;
  std::uint64_t size_;
  std::size_t chunkCount_;
  std::vector<ParsedChunk> slots_;  // chunk j in slots_[j % size]
  memory::Block ownText_;  // the delivering thread's text buffer

  std::size_t next_ = 0;         // the next chunk to deliver
  bool holdingDelivered_ = false;  // chunk next_ - 1 is still in use by the reader
  std::uint64_t position_ = 0;   // the first byte not delivered
  std::size_t delivered_ = 0;    // records delivered
  bool checked_ = false;
  bool ended_ = false;
  int parsing_ = 0;  // chunks being parsed now
};

void ChunkedFile::parse(ParsedChunk& chunk, char* text) const {
  chunk.records = 0;
  chunk.whole = false;
  const std::uint64_t j = chunk.index;
  const std::uint64_t chunkBytes = layout_.chunkBytes;
  const std::uint64_t readFrom = j == 0 ? 0 : j * chunkBytes - 1;
  const std::uint64_t ownedEnd = std::min(size_, (j + 1) * chunkBytes);
  const std::uint64_t readTo = std::min(size_, (j + 1) * chunkBytes + layout_.lineSlack);
  const auto want = static_cast<std::size_t>(readTo - readFrom);
  const std::size_t got = readAt(fd_, text, want, readFrom);
  std::size_t from = 0;
  if (j > 0) {
    // The chunk's first line starts after the first line feed from the byte
    // before the chunk on.
    const void* lineFeed = std::memchr(text, '\n', got);
    if (lineFeed == nullptr) {
      chunk.whole = got == want;  // a line longer than the chunk, taken before it
      chunk.start = chunk.end = readTo;
      return;
    }
    from = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text) + 1;
  }
  chunk.start = chunk.end = readFrom + from;
  if (chunk.start >= ownedEnd) {
    chunk.whole = true;
    return;
  }
  const auto limit = static_cast<std::size_t>(ownedEnd - readFrom);
  // A plain line has at least two bytes a number.
  const std::size_t maxLines = textBytes(layout_) / (2 * width_) + 1;
  try {
    // Room for the worst case; only the pages written take memory.
    if (chunk.values.empty()) chunk.values = memory::Block(maxLines * width_ * sizeof(double), 0);
  } catch (const std::bad_alloc&) {
    return;  // the connection reads the chunk's lines
  }
  const textio::PlainLines taken =
      textio::takePlainLines({text, got}, from, limit, width_, text + textAllocation(layout_),
                             chunk.values.as<double>(), maxLines);
  chunk.values.noteUse(taken.count * width_ * sizeof(double));
  chunk.records = taken.count;
  chunk.end = readFrom + taken.end;
  chunk.whole = taken.end >= limit;
}

ParsedChunk* ChunkedFile::waitingChunk() {
  if (ended_) return nullptr;
  const std::size_t last = std::min(chunkCount_, next_ + slots_.size());
  for (std::size_t j = next_; j < last; ++j) {
    ParsedChunk& chunk = slot(j);
    if (chunk.index == j && chunk.state == ParsedChunk::State::Waiting) return &chunk;
  }
  return nullptr;
}

void ChunkedFile::parseUnlocked(std::unique_lock<std::mutex>& lock, ParsedChunk& chunk,
                                char* text) {
  chunk.state = ParsedChunk::State::Parsing;
  ++parsing_;
  lock.unlock();
  parse(chunk, text);
  lock.lock();
  --parsing_;
  chunk.state = ParsedChunk::State::Parsed;
  owner_.changed_.notify_all();
}

void ChunkedFile::waitUntilParsed(std::unique_lock<std::mutex>& lock, ParsedChunk& chunk) {
  if (ownText_.empty()) ownText_ = newTextBuffer(layout_);
  char* const text = ownText_.as<char>();
  while (chunk.state != ParsedChunk::State::Parsed) {
    if (chunk.state == ParsedChunk::State::Waiting) {
      parseUnlocked(lock, chunk, text);
    } else if (ParsedChunk* later = waitingChunk()) {
      parseUnlocked(lock, *later, text);  // while the other thread parses this one
    } else {
      owner_.changed_.wait(lock);
    }
  }
}

// Frees the slot of a chunk that is done with, for the chunk one window on.
// Its numbers' memory goes back to the pool, which hands it to the next
// chunk parsed, of either file, without fresh page faults.
void ChunkedFile::release(std::size_t index) {
  ParsedChunk& chunk = slot(index);
  chunk.values = memory::Block();
  chunk.index = index + slots_.size();
  chunk.state = ParsedChunk::State::Waiting;
  chunk.records = 0;
  owner_.changed_.notify_all();
}

void ChunkedFile::releaseAll() {
  ended_ = true;
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const bool held = holdingDelivered_ && s == (next_ - 1) % slots_.size();
    if (!held) slots_[s].values = memory::Block();
  }
  ownText_ = memory::Block();
}

std::span<const double> ChunkedFile::nextRecords() {
  textio::throwIfInterrupted();
  std::unique_lock lock(owner_.mutex_);
  if (holdingDelivered_) {
    holdingDelivered_ = false;
    release(next_ - 1);
  }
  if (!checked_) {
    // What was read ahead must still be the file's text: a file written
    // since (in place) is read from its start by its connection instead.
    checked_ = true;
    if (!unchangedSince(opened_, fd_)) ended_ = true;
  }
  while (!ended_ && next_ < chunkCount_) {
    ParsedChunk& chunk = slot(next_);
    waitUntilParsed(lock, chunk);
    if (chunk.records == 0 && chunk.whole) {  // no line starts in this chunk
      release(next_++);
      continue;
    }
    // The chunk's lines must follow on from those delivered (the file may
    // have changed between two reads).
    if (chunk.records == 0 || chunk.start != position_) break;
    position_ = chunk.end;
    if (!chunk.whole) ended_ = true;
    ++next_;
    holdingDelivered_ = true;
    delivered_ += chunk.records;
    return {chunk.values.as<const double>(), chunk.records * width_};
  }
  ended_ = true;
  return {};
}

// The records delivered, scaled from the bytes they took to the whole
// file: its lines seldom change much in length.
std::size_t ChunkedFile::likelyRecords() const {
  if (position_ == 0) return 0;
  const double perByte = static_cast<double>(delivered_) / static_cast<double>(position_);
  return static_cast<std::size_t>(perByte * static_cast<double>(size_)) + 1;
}

void ChunkedFile::handOver(textio::InputUnit& unit) {
  std::unique_lock lock(owner_.mutex_);
  ended_ = true;
  // The descriptor goes to the unit only once no chunk is read through it.
  owner_.changed_.wait(lock, [this] { return parsing_ == 0; });
  releaseAll();
  const int fd = std::exchange(fd_, -1);
  if (::lseek(fd, static_cast<off_t>(position_), SEEK_SET) < 0) {
    textio::raise(textio::systemFailureDiagnostic(unit.unitNumber(), "lseek", errno));
  }
  unit.attachDescriptor(fd);
}

namespace {

}  // namespace

TrackFileReading::TrackFileReading(const std::vector<TrackFileToRead>& files, ChunkLayout layout)
    : layout_(layout) {
  std::uint64_t bytes = 0;
  for (const TrackFileToRead& file : files) {
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      files_.push_back(nullptr);
      continue;
    }
    files_.push_back(std::make_unique<ChunkedFile>(*this, file.fd, status, file.recordWidth));
    bytes += files_.back()->size();
  }
  if (bytes >= 2 * layout_.chunkBytes) {
    reader_ = parallel::startQuietThread([this] { readOnSecondThread(); });
  }
}

TrackFileReading::~TrackFileReading() { stop(); }

PlainRecordFeed* TrackFileReading::feed(std::size_t k) { return files_[k].get(); }

void TrackFileReading::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<ChunkedFile>& file : files_) {
    if (file) file->releaseAll();
  }
}

// Parses the waiting chunks of the files in file order, as far ahead as the
// window lets it, until the reading stops.
void TrackFileReading::readOnSecondThread() {
  const memory::Block text = newTextBuffer(layout_);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    ChunkedFile* file = nullptr;
    ParsedChunk* chunk = nullptr;
    for (const std::unique_ptr<ChunkedFile>& f : files_) {
      if (f && (chunk = f->waitingChunk()) != nullptr) {
        file = f.get();
        break;
      }
    }
    if (chunk == nullptr) {
      changed_.wait(lock);
    } else {
      file->parseUnlocked(lock, *chunk, text.as<char>());
    }
  }
}

}  // namespace navsplice::formats
