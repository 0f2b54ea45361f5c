/*
 * Delivers EGI records one at a time, parsed on demand from file_ or parsed in advance by a second
 * thread that passes chunks through queue_. readFirst settles which way is used, and readNext
 * follows it. mutex_ guards queue_, stopAsked_, finished_ and failure_; current_, next_ and
 * readingAhead_ belong to the consuming side and need no lock.
 */
#include "drape/egi_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "drape/parallel.hpp"
#include "textio/diagnostics.hpp"
#include "textio/free_format.hpp"

namespace navsplice::drape {
namespace {

std::array<textio::FreeTarget, 8> targetsOf(EgiRecord& r) {
  return {textio::FreeTarget::real(r.time),    textio::FreeTarget::real(r.lat),
          textio::FreeTarget::real(r.lon),     textio::FreeTarget::real(r.heightA),
          textio::FreeTarget::real(r.att1),    textio::FreeTarget::real(r.att2),
          textio::FreeTarget::real(r.heading), textio::FreeTarget::real(r.heightB)};
}

// Device and inode are compared instead of names, so a link to the same file is recognised; a path
// that cannot be examined counts as different.
bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

EgiRecordSource::~EgiRecordSource() { stopReadingAhead(); }

void EgiRecordSource::stopReadingAhead() {
  readingAhead_ = false;
  if (!reader_.joinable()) return;
  {
    // Set under the lock so that a reader about to wait in publish cannot miss the wake-up. The
    // lock is released before the join because the reader needs it to finish.
    std::lock_guard lock(mutex_);
    stopAsked_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void EgiRecordSource::startReadingAhead(const std::vector<std::string>& outputPaths) {
  const std::string& path = file_.path();
  struct stat status {};
  // A pipe or terminal stays with direct reading, since bytes taken ahead would be lost to file_.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  for (const std::string& output : outputPaths) {
    if (sameFile(status, output)) return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Taken from the open descriptor, as the name may have changed hands since the stat above.
  if (::fstat(fd, &aheadStatus_) != 0 || !S_ISREG(aheadStatus_.st_mode)) {
    ::close(fd);
    return;
  }
  aheadFile_ = std::make_unique<textio::InputUnit>(file_.unitNumber(),
                                                   textio::CarriageReturnRule::EndsRecordData);
  aheadFile_->adoptDescriptor(fd);
  readingAhead_ = true;
  reader_ = startQuietThread([this] { readAhead(); });
}

// Whether the name still leads to the file read ahead, unchanged.
bool EgiRecordSource::readAheadStillValid() const {
  struct stat now {};
  if (::stat(file_.path().c_str(), &now) != 0) return false;
  const struct stat& then = aheadStatus_;
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// The reading the main thread would do, record by record into one buffer.
void EgiRecordSource::readAhead() {
  textio::InputUnit& file = *aheadFile_;
  EgiRecord buffer;
  const auto targets = targetsOf(buffer);
  Chunk chunk;
  chunk.reserve(kChunkRecords);
  std::exception_ptr failure;
  try {
    textio::readFreeFormat(file, targets, textio::EndOfData::Diagnosed);
    chunk.push_back(buffer);
    // After the first record only the two heights carry over into the next read; later records
    // start from the buffer as the previous one left it.
    buffer = EgiRecord{0.0, 0.0, 0.0, buffer.heightA, 0.0, 0.0, 0.0, buffer.heightB};
    for (;;) {
      if (textio::readFreeFormat(file, targets, textio::EndOfData::Allowed) ==
          textio::ReadOutcome::EndOfData)
        break;
      chunk.push_back(buffer);
      if (chunk.size() == kChunkRecords) {
        publish(chunk);
        std::lock_guard lock(mutex_);
        if (stopAsked_) return;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The partly filled chunk goes out before finished_ is set, because takeChunk reports the end
  // once the queue is empty and finished_ is true.
  publish(chunk);
  std::lock_guard lock(mutex_);
  failure_ = failure;
  finished_ = true;
  changed_.notify_all();
}

void EgiRecordSource::publish(Chunk& chunk) {
  if (chunk.empty()) return;
  std::unique_lock lock(mutex_);
  // A stop also ends this wait; the chunk then goes in even above the limit, so the reader can end
  // and be joined.
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueuedChunks || stopAsked_; });
  queue_.push_back(std::move(chunk));
  chunk = Chunk();
  chunk.reserve(kChunkRecords);
  changed_.notify_all();
}

bool EgiRecordSource::takeChunk() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
  if (queue_.empty()) return false;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  next_ = 0;
  changed_.notify_all();
  return true;
}

void EgiRecordSource::readFirst(EgiRecord& buffer) {
  // Nothing has been handed out yet, so file_ can still deliver from its first record.
  if (readingAhead_ && !readAheadStillValid()) stopReadingAhead();
  if (!readingAhead_) {
    textio::readFreeFormat(file_, targetsOf(buffer), textio::EndOfData::Diagnosed);
    return;
  }
  if (!readNext(buffer)) textio::raise(textio::endOfFileDiagnostic(file_.unitNumber()));
}

bool EgiRecordSource::readNext(EgiRecord& buffer) {
  if (!readingAhead_) {
    return textio::readFreeFormat(file_, targetsOf(buffer), textio::EndOfData::Allowed) ==
           textio::ReadOutcome::Complete;
  }
  if (next_ == current_.size() && !takeChunk()) {
    // A failure surfaces only after the records parsed before it, and again on each further call.
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }
  buffer = current_[next_++];
  return true;
}

}  // namespace navsplice::drape
