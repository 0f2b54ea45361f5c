/*
 * Reads the EGI file on a second thread and hands its records over in chunks, falling back to
 * direct reading when that is not possible. The reader thread fills chunks in readAhead and queues
 * them with publish; next, on the run's side, drains them through nextReadAhead and takeChunk. The
 * queue, finished_, failure_ and stopAsked_ are shared under mutex_, and changed_ signals both new
 * chunks and freed room.
 */
#include "drape/parallel/read_ahead_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drape/parallel/helper_thread.hpp"
#include "textio/diagnostics.hpp"

namespace navsplice::drape::parallel {
namespace {

bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// A std::thread destroyed while still joinable ends the program, so the reader is joined first.
ReadAheadEgiSource::~ReadAheadEgiSource() { stopReadingAhead(); }

void ReadAheadEgiSource::stopReadingAhead() {
  readingAhead_ = false;
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock and then signalled, so a reader waiting for room in publish wakes up and
    // the join can return.
    stopAsked_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAheadEgiSource::startReadingAhead(const std::vector<std::string>& outputPaths) {
  const std::string& path = file_.path();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  for (const std::string& output : outputPaths) {
    if (sameFile(status, output)) return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Taken from the open descriptor, so the status compared later is that of the file really being
  // read.
  if (::fstat(fd, &aheadStatus_) != 0 || !S_ISREG(aheadStatus_.st_mode)) {
    ::close(fd);
    return;
  }
  aheadFile_ = std::make_unique<textio::InputUnit>(file_.unitNumber(),
                                                   textio::CarriageReturnRule::EndsRecordData);
  aheadFile_->adoptDescriptor(fd);
  // Only the run's side touches this flag, so it needs no lock.
  readingAhead_ = true;
  reader_ = startQuietThread([this] { readAhead(); });
}

// Whether the name still leads to the file read ahead, unchanged.
bool ReadAheadEgiSource::readAheadStillValid() const {
  struct stat now {};
  if (::stat(file_.path().c_str(), &now) != 0) return false;
  const struct stat& then = aheadStatus_;
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// The reading the run's own connection would do, record by record; the end
// of the data is taken as it comes (a missing first record is the caller's
// failure to raise).
void ReadAheadEgiSource::readAhead() {
  EgiFileSource source(*aheadFile_);
  EgiRecord record{};
  Chunk chunk;
  chunk.reserve(kChunkRecords);
  std::exception_ptr failure;
  try {
    while (source.next(record, textio::EndOfData::Allowed)) {
      chunk.push_back(record);
      if (chunk.size() == kChunkRecords) {
        publish(chunk);
        std::lock_guard lock(mutex_);
        if (stopAsked_) return;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Records read before a failure are queued ahead of it, so the run receives them first.
  publish(chunk);
  std::lock_guard lock(mutex_);
  failure_ = failure;
  finished_ = true;
  changed_.notify_all();
}

void ReadAheadEgiSource::publish(Chunk& chunk) {
  if (chunk.empty()) return;
  std::unique_lock lock(mutex_);
  // The stop request also ends the wait; otherwise a full queue that nobody drains would block the
  // join for good.
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueuedChunks || stopAsked_; });
  queue_.push_back(std::move(chunk));
  // A moved-from vector has no specified contents, so the reader goes on with a fresh one.
  chunk = Chunk();
  chunk.reserve(kChunkRecords);
  changed_.notify_all();
}

bool ReadAheadEgiSource::takeChunk() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
  // Empty after the wait means that the reader has finished.
  if (queue_.empty()) return false;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  next_ = 0;
  changed_.notify_all();
  return true;
}

bool ReadAheadEgiSource::nextReadAhead(EgiRecord& record) {
  // With 4096 records in the chunk, next_ reaches 4096 after the last one and another chunk is
  // fetched. A held failure is raised only once the queue is drained.
  if (next_ == current_.size() && !takeChunk()) {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }
  record = current_[next_++];
  return true;
}

bool ReadAheadEgiSource::next(EgiRecord& record, textio::EndOfData endOfData) {
  if (!firstAsked_) {
    firstAsked_ = true;
    // Checked once, at the first request; on a mismatch the queued chunks are ignored and direct_
    // reads from the start.
    if (readingAhead_ && !readAheadStillValid()) stopReadingAhead();
  }
  if (!readingAhead_) return direct_.next(record, endOfData);
  if (nextReadAhead(record)) return true;
  if (endOfData == textio::EndOfData::Diagnosed) {
    textio::raise(textio::endOfFileDiagnostic(file_.unitNumber()));
  }
  return false;
}

}  // namespace navsplice::drape::parallel
