#include "textio/input_unit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/diagnostics.hpp"
#include "textio/interruption.hpp"

namespace navsplice::textio {

InputUnit::InputUnit(int unitNumber, CarriageReturnRule rule, std::size_t bufferSize)
    : unitNumber_(unitNumber),
      rule_(rule),
      capacity_(bufferSize),
      buffer_(bufferSize + kLoadPadding) {}

InputUnit::~InputUnit() {
  if (ownsDescriptor_) ::close(fd_);
}

void InputUnit::attachDescriptor(int fd) { fd_ = fd; }

void InputUnit::adoptDescriptor(int fd) {
  fd_ = fd;
  ownsDescriptor_ = true;
}

void InputUnit::attachPath(std::string path) { path_ = std::move(path); }

void InputUnit::openIfNeeded() {
  if (fd_ >= 0) return;
  int fd = -1;
  for (;;) {
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
    throwIfInterrupted();
  }
  if (fd < 0) {
    if (errno == EISDIR) raise(directoryDiagnostic(unitNumber_));
    raise(systemFailureDiagnostic(unitNumber_, "open", errno));
  }
  fd_ = fd;
  // Ownership is set before the directory check, because opening a directory read-only can succeed
  // and the destructor must still close it when the check throws.
  ownsDescriptor_ = true;
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
    raise(directoryDiagnostic(unitNumber_));
  }
}

// Needs free space behind tail_: with none, read() is asked for 0 bytes, returns 0 and would be
// taken as the end of the data.
bool InputUnit::fill() {
  openIfNeeded();
  if (endOfData_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + tail_, capacity_ - tail_);
    if (n > 0) {
      tail_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      endOfData_ = true;
      return false;
    }
    if (errno == EINTR) {
      throwIfInterrupted();
      continue;
    }
    if (errno == EISDIR) raise(directoryDiagnostic(unitNumber_));
    raise(systemFailureDiagnostic(unitNumber_, "read", errno));
  }
}

// No index shifted here may lie below from, or the unsigned ones wrap. recordOrigin_ is signed and
// may go negative: dropping 100 bytes from origin 0 makes it -100, and column() still counts from
// the record's first byte.
void InputUnit::compact(std::size_t from) {
  std::memmove(buffer_.data(), buffer_.data() + from, tail_ - from);
  tail_ -= from;
  pos_ -= from;
  dataEnd_ -= from;
  searchFrom_ -= from;
  // Until the line end is found, nextLine_ may be left from an earlier record and must not be
  // shifted.
  if (lineEndFound_) nextLine_ -= from;
  recordOrigin_ -= static_cast<std::int64_t>(from);
}

void InputUnit::keepForEcho(std::size_t from, std::size_t to) {
  const std::size_t room = kEchoLimit - std::min(kEchoLimit, dropped_.size());
  dropped_.append(buffer_.data() + from, std::min(room, to - from));
}

bool InputUnit::makeRoom() {
  if (recordOrigin_ > 0) {
    compact(static_cast<std::size_t>(recordOrigin_));  // bytes of earlier records
  } else if (pos_ > 0 && (recordOrigin_ < 0 || tail_ == capacity_)) {
    // A record longer than the buffer: drop its scanned part, keeping its
    // first bytes for a diagnostic that shows the record.
    keepForEcho(lowestHeld(), pos_);
    compact(pos_);
  }
  return tail_ < capacity_;
}

std::size_t InputUnit::lowestHeld() const {
  return recordOrigin_ >= 0 ? static_cast<std::size_t>(recordOrigin_) : 0;
}

void InputUnit::locateRecordEnd() {
  for (;;) {
    const char* base = buffer_.data();
    const void* lineFeed = std::memchr(base + searchFrom_, '\n', tail_ - searchFrom_);
    std::size_t limit = lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - base)
                                 : tail_;
    if (rule_ == CarriageReturnRule::EndsRecordData && !dataEndFinal_) {
      if (const void* cr = std::memchr(base + searchFrom_, '\r', limit - searchFrom_)) {
        dataEnd_ = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
        dataEndFinal_ = true;
      }
    }
    // The comparison with lowestHeld() keeps the look back inside this record and inside the
    // buffer.
    const bool crMayPrecedeLineFeed = rule_ == CarriageReturnRule::OnlyBeforeLineFeed &&
                                      limit > lowestHeld() && base[limit - 1] == '\r';
    if (lineFeed != nullptr) {
      lineEndFound_ = true;
      nextLine_ = limit + 1;
      if (!dataEndFinal_) {
        dataEnd_ = crMayPrecedeLineFeed ? limit - 1 : limit;
        dataEndFinal_ = true;
      }
      return;
    }
    // No line feed is held, so the next pass searches just the new bytes.
    searchFrom_ = tail_;
    if (endOfData_) {
      lineEndFound_ = true;
      nextLine_ = tail_;
      if (!dataEndFinal_) {
        dataEnd_ = tail_;  // without a line feed a trailing CR is data
        dataEndFinal_ = true;
      }
      return;
    }
    // A CR at the end of what is held may still be followed by the line feed.
    if (!dataEndFinal_) dataEnd_ = crMayPrecedeLineFeed ? tail_ - 1 : tail_;
    if (!makeRoom()) return;  // the buffer holds only this record: scan it first
    // The result is not needed: at the end of the data endOfData_ is set, and the next pass
    // settles the record's end.
    fill();
  }
}

bool InputUnit::nextRecord() {
  throwIfInterrupted();
  std::size_t start = 0;
  if (haveRecord_) {
    // Nothing of the finished record is needed: skip to its line end.
    while (!lineEndFound_) {
      pos_ = dataEnd_ = searchFrom_ = tail_;
      recordOrigin_ = -1;
      compact(tail_);
      if (!fill()) {
        lineEndFound_ = true;
        nextLine_ = tail_;
        break;
      }
      if (const void* lf = std::memchr(buffer_.data(), '\n', tail_)) {
        lineEndFound_ = true;
        nextLine_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
      }
    }
    start = nextLine_;
  }
  haveRecord_ = false;
  if (start == tail_) {
    pos_ = dataEnd_ = searchFrom_ = tail_;
    lineEndFound_ = false;
    compact(tail_);
    if (!fill()) return false;
    start = 0;
  }
  haveRecord_ = true;
  ++recordsStarted_;
  recordOrigin_ = static_cast<std::int64_t>(start);
  pos_ = dataEnd_ = searchFrom_ = start;
  dataEndFinal_ = false;
  lineEndFound_ = false;
  dropped_.clear();
  locateRecordEnd();
  return true;
}

void InputUnit::extendRecord() {
  makeRoom();
  locateRecordEnd();
}

int InputUnit::peekSlow() {
  while (pos_ >= dataEnd_) {
    if (dataEndFinal_) return kEndOfRecord;
    extendRecord();
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

std::string_view InputUnit::windowSlow(std::size_t want) {
  while (!dataEndFinal_ && dataEnd_ - pos_ < want) extendRecord();
  return {buffer_.data() + pos_, dataEnd_ - pos_};
}

std::string InputUnit::recordEcho() {
  // The bytes dropped from the buffer so far, then what is held, then more
  // of the record until the echo is complete. Scanning ends here.
  std::string echo = dropped_;
  auto append = [&](std::size_t from, std::size_t to) {
    const std::size_t room = kEchoLimit - std::min(kEchoLimit, echo.size());
    echo.append(buffer_.data() + from, std::min(room, to - from));
  };
  append(lowestHeld(), dataEnd_);
  while (echo.size() < kEchoLimit && !dataEndFinal_) {
    pos_ = dataEnd_;
    // Marking the record's start as dropped makes makeRoom() discard the bytes already copied and
    // the next append begin at index 0, so nothing is echoed twice.
    recordOrigin_ = -1;
    locateRecordEnd();
    append(lowestHeld(), dataEnd_);
  }
  return echo;
}

}  // namespace navsplice::textio
