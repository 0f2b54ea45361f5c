#include "textio/output_units.hpp"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "textio/diagnostics.hpp"
#include "textio/interruption.hpp"

namespace navsplice::textio {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Writes all bytes; returns 0 or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t size, std::uint64_t& written) {
  // write may take only part of the bytes, so the loop goes on with the rest. `written` grows
  // after each successful call and stays right when a later one fails; finish() cuts the file at
  // that count.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        throwIfInterrupted();
        continue;
      }
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

void OutputChannel::writeOut(const char* data, std::size_t size) {
  if (failed_ || size == 0) return;
  int error = writeAll(fd_, data, size, bytesWritten_);
  if (error != 0) {
    failed_ = true;
    raise(systemFailureDiagnostic(unitNumber_, "write", error));
  }
}

void OutputChannel::flush() {
  // Emptied before a failure is raised: the unit discards from then on.
  struct Emptied {
    std::string& buffer;
    ~Emptied() { buffer.clear(); }
  } emptied{buffer_};
  writeOut(buffer_.data(), buffer_.size());
}

void OutputChannel::growBlocks() {
  if (blockBytes_ < blocks_.largest && bytesWritten_ >= blocks_.largestFrom &&
      bytesWritten_ % blocks_.largest == 0) {
    blockBytes_ = blocks_.largest;
  }
}

void OutputChannel::appendBlocks(std::string_view bytes) {
  if (!buffer_.empty()) {
    const std::size_t topUp = blockBytes_ - buffer_.size();
    buffer_.append(bytes.substr(0, topUp));
    bytes.remove_prefix(topUp);
    flush();
    growBlocks();
  }
  // Whole blocks from the piece, a block at a time while they may grow.
  while (bytes.size() >= blockBytes_ && blockBytes_ < blocks_.largest) {
    writeOut(bytes.data(), blockBytes_);
    bytes.remove_prefix(blockBytes_);
    growBlocks();
  }
  const std::size_t whole = bytes.size() / blockBytes_ * blockBytes_;
  writeOut(bytes.data(), whole);
  growBlocks();
  bytes.remove_prefix(whole);
  if (!bytes.empty() && buffer_.capacity() < blockBytes_) buffer_.reserve(blockBytes_);
  buffer_.assign(bytes);
}

void StandardOutputUnit::putRecord(std::string_view record, bool endedByBreak) {
  if (lineOpen_) channel_.append(kLineEnd);
  // Drops the carriage-control column; substr(1) would throw on an empty record. Records " A" and
  // " B" without breaks give "A", CR LF, "B", and the second line stays open.
  if (!record.empty()) channel_.append(record.substr(1));
  if (endedByBreak) {
    channel_.append(kLineEnd);
    lineOpen_ = false;
  } else {
    lineOpen_ = true;
  }
}

void StandardOutputUnit::writeQuestion(int unitNumber) {
  endOpenLine();
  channel_.append("Please enter file name");
  channel_.append(kLineEnd);
  channel_.append(" UNIT " + std::to_string(unitNumber) + ":");
  lineOpen_ = true;
  channel_.flush();
}

void StandardOutputUnit::endOpenLine() {
  if (!lineOpen_) return;
  // Reset before the append, which may flush and raise: a repeated call then adds no second line
  // end.
  lineOpen_ = false;
  channel_.append(kLineEnd);
}

void StandardErrorUnit::putRecord(std::string_view record, bool /*endedByBreak*/) {
  std::string line(record);
  line.append(kLineEnd);
  std::uint64_t written = 0;
  // Nowhere is left to report a failure of the error stream itself.
  (void)writeAll(fd_, line.data(), line.size(), written);
}

FileOutputUnit::~FileOutputUnit() {
  // With replaced_ set, the descriptor belongs to that object, which closes it itself.
  if (replaced_ == nullptr && channel_.descriptor() >= 0) ::close(channel_.descriptor());
}

void FileOutputUnit::connectReplacing(std::string path) {
  path_ = std::move(path);
  try {
    replaced_ = std::make_unique<ReplacedFile>(path_);
  } catch (const std::system_error& error) {
    raise(systemFailureDiagnostic(channel_.unitNumber(), "open", error.code().value()));
  }
  channel_.setDescriptor(replaced_->descriptor());
  connected_ = true;
}

void FileOutputUnit::finishReplacing() {
  if (replaced_ == nullptr) return;
  channel_.setDescriptor(-1);
  try {
    replaced_->finish();
  } catch (const std::system_error& error) {
    raise(systemFailureDiagnostic(channel_.unitNumber(), "close", error.code().value()));
  }
}

void FileOutputUnit::commit() {
  if (replaced_ == nullptr) return;
  finishReplacing();
  try {
    replaced_->putInPlace();
  } catch (const std::system_error& error) {
    raise(systemFailureDiagnostic(channel_.unitNumber(), "close", error.code().value()));
  }
}

void FileOutputUnit::discard() {
  if (replaced_ == nullptr) return;
  channel_.setDescriptor(-1);
  replaced_->discard();
}

void FileOutputUnit::connect(std::string path) {
  path_ = std::move(path);
  // O_EXCL tells a new file from an existing one: EEXIST leaves the descriptor at -1, and
  // openForWriting() opens the file later.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    channel_.setDescriptor(fd);
  } else if (errno != EEXIST) {
    raise(systemFailureDiagnostic(channel_.unitNumber(), "open", errno));
  }
  connected_ = true;
}

void FileOutputUnit::openForWriting() {
  if (channel_.descriptor() >= 0) return;
  int fd = -1;
  for (;;) {
    // No O_TRUNC: writing starts at offset 0 over the old bytes, and finish() removes the
    // remainder.
    fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
    throwIfInterrupted();
  }
  if (fd < 0) raise(systemFailureDiagnostic(channel_.unitNumber(), "open", errno));
  channel_.setDescriptor(fd);
}

void FileOutputUnit::putRecord(std::string_view record, bool /*endedByBreak*/) {
  beginWriting();
  channel_.append(record);
  channel_.append(kLineEnd);
}

void FileOutputUnit::beginWriting() {
  if (written_) return;
  written_ = true;
  openForWriting();
}

void FileOutputUnit::putRenderedRecords(std::string_view lines, bool deferWrite) {
  if (lines.empty()) return;
  beginWriting();
  if (deferWrite) {
    channel_.appendWithoutWriting(lines);
  } else {
    channel_.append(lines);
    if (replaced_ != nullptr) replaced_->startWritingBack(channel_.bytesWritten());
  }
}

void FileOutputUnit::finish() {
  if (!written_) return;
  written_ = false;  // a second call finds nothing to do
  std::optional<Diagnostic> failure;
  try {
    channel_.flush();
  } catch (RunFailure& f) {
    failure = std::move(f.diagnostic);
  }
  if (replaced_ != nullptr) {  // a new file: nothing to cut
    if (failure) raise(std::move(*failure));
    return;
  }
  // Cut after the last byte that reached the file, also after a failure.
  struct stat status {};
  int fd = channel_.descriptor();
  // Only a regular file longer than the new output is cut: 300 bytes written over 1000 leave 300.
  // An earlier write failure takes precedence over a failed cut.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) > channel_.bytesWritten()) {
    if (::ftruncate(fd, static_cast<off_t>(channel_.bytesWritten())) != 0 && !failure) {
      failure = systemFailureDiagnostic(channel_.unitNumber(), "truncate", errno);
    }
  }
  if (failure) raise(std::move(*failure));
}

void FileRecordBlock::grow(std::size_t more) {
  // Doubling keeps repeated growth cheap; the sum wins when one record needs more, as on first use
  // with capacity 0. Pointers from earlier addRecord() calls become invalid here.
  const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
  std::unique_ptr<char[]> bytes(new char[capacity]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

}  // namespace navsplice::textio
