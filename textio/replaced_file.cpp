#include "textio/replaced_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <string_view>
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

// The longest file name the folder takes (NAME_MAX where it does not say).
std::size_t longestNameIn(const std::string& folder) {
  const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// The hidden name pattern of a temporary file for `baseName`: "." NAME
// ".XXXXXX", with NAME cut (at a UTF-8 character's start) where the whole
// would be longer than the folder takes, so that every name that fits has a
// temporary name that fits too.
std::string temporaryPattern(const std::string& baseName, std::size_t longestName) {
  constexpr std::string_view kRandomPart = ".XXXXXX";
  const std::size_t room = longestName > kRandomPart.size() + 1
                               ? longestName - kRandomPart.size() - 1
                               : 0;
  std::size_t kept = std::min(baseName.size(), room);
  while (kept > 0 && kept < baseName.size() &&
         (static_cast<unsigned char>(baseName[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  std::string pattern(1, '.');
  pattern.append(baseName, 0, kept);
  pattern.append(kRandomPart);
  return pattern;
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {
  // A folder of that name, or a name longer than the folder takes, would
  // refuse the rename only once the file is written: say so now, before
  // anything is done.
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    fail(EISDIR, "replace " + path_);
  }
  const std::string folder = folderOf(path_);
  const std::string baseName = baseNameOf(path_);
  const std::size_t longestName = longestNameIn(folder);
  if (baseName.size() > longestName) fail(ENAMETOOLONG, "replace " + path_);
  // A hidden name in the same folder, so that the rename stays on one file
  // system; mkostemp fills the Xs at random and creates with O_EXCL.
  const std::string pattern = folder + temporaryPattern(baseName, longestName);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail(errno, "create a temporary file for " + path_);
  temporary_ = name.data();
  if (::fchmod(fd_, newFileMode()) != 0) failAndDiscard("set the permissions of " + temporary_);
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

void ReplacedFile::failAndDiscard(const std::string& what) {
  const int error = errno;
  discard();
  fail(error, what);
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

// No fsync: a failed write (a full disk, a quota) is reported by write or
// close before anything is renamed, and every file of a set is closed
// before the first rename; what reaches the disk after a crash of the
// system is left to the file system (ext4 and XFS flush a file renamed over
// another before the rename). An fsync would wait for the disk on every
// run: on the full scenario's coo run 6-8 ms of 95 ms on a fast virtual
// disk, with every format 80 ms, and far more on a slow or network disk.
void ReplacedFile::finish() {
  if (fd_ < 0) return;
  waitForWriteBack();
  if (::close(std::exchange(fd_, -1)) != 0) failAndDiscard("close " + temporary_);
}

void ReplacedFile::putInPlace() {
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    failAndDiscard("rename " + temporary_ + " to " + path_);
  }
  temporary_.clear();
}

void ReplacedFile::commit() {
  finish();
  putInPlace();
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
