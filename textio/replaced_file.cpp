#include "textio/replaced_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "parallel/background_queue.hpp"

namespace navsplice::textio {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The permissions of a newly created file: 0666 less the process's umask.
// umask can only be read by setting it: the caller creates files from one
// thread.
mode_t newFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {
  // A folder of that name would refuse the rename only once the file is
  // written: say so now, before anything is done.
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    fail(EISDIR, "replace " + path_);
  }
  // A hidden name in the same folder, so that the rename stays on one file
  // system; mkostemp fills the Xs at random and creates with O_EXCL.
  std::string pattern = folderOf(path_) + "." + baseNameOf(path_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail(errno, "create a temporary file for " + path_);
  temporary_ = name.data();
  if (::fchmod(fd_, newFileMode()) != 0) {
    const int error = errno;
    discard();
    fail(error, "set the permissions of " + temporary_);
  }
}

ReplacedFile::~ReplacedFile() { discard(); }

void ReplacedFile::write(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "write " + temporary_);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ReplacedFile::startWritingBack(std::uint64_t bytes) {
  constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
  if (fd_ < 0 || bytes - writeBackStarted_ < kStep) return;
  const int fd = fd_;
  const auto from = static_cast<off64_t>(writeBackStarted_);
  const auto length = static_cast<off64_t>(bytes - writeBackStarted_);
  // Only starts the writing (no wait); a failure would show no sooner than
  // without it.
  parallel::postInBackground([fd, from, length] {
    (void)::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
  });
  writeBackStarted_ = bytes;
}

// The descriptor stays open until the writing started on it is under way.
void ReplacedFile::waitForWriteBack() {
  if (writeBackStarted_ > 0) parallel::waitForBackgroundTasks();
  writeBackStarted_ = 0;
}

// No fsync: a failed write (a full disk) is reported by write or close
// before anything is renamed, and the rename replaces the name at once; what
// reaches the disk after a crash of the system is left to the file system
// (ext4 and XFS flush a file renamed over another before the rename).
void ReplacedFile::commit() {
  waitForWriteBack();
  if (::close(std::exchange(fd_, -1)) != 0) {
    const int error = errno;
    discard();
    fail(error, "close " + temporary_);
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    discard();
    fail(error, "rename " + temporary_ + " to " + path_);
  }
  temporary_.clear();
}

void ReplacedFile::discard() {
  waitForWriteBack();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace navsplice::textio
