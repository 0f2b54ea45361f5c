// A close() that fails, preloaded into a program under test (LD_PRELOAD):
// the Nth close of a regular file open for writing in one folder closes the
// file and then reports EDQUOT, as a network file system reports a quota
// exceeded when it writes the bytes out at the close.
//
//   NAVSPLICE_FAIL_CLOSE_IN  the folder (its full path, no trailing slash)
//   NAVSPLICE_FAIL_CLOSE_AT  N, from 1
//
// Every other close is the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using CloseFunction = int (*)(int);

CloseFunction libraryClose() {
  static const auto close = reinterpret_cast<CloseFunction>(::dlsym(RTLD_NEXT, "close"));
  return close;
}

// Whether `fd` is a regular file open for writing directly in `folder`.
bool isWrittenFileIn(int fd, const char* folder) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash != std::string::npos && path.compare(0, slash, folder) == 0 &&
         std::strlen(folder) == slash;
}

std::atomic<long> closesSeen{0};

}  // namespace

extern "C" int close(int fd) {
  const char* folder = std::getenv("NAVSPLICE_FAIL_CLOSE_IN");
  const char* at = std::getenv("NAVSPLICE_FAIL_CLOSE_AT");
  if (folder == nullptr || at == nullptr || !isWrittenFileIn(fd, folder)) {
    return libraryClose()(fd);
  }
  if (++closesSeen != std::atol(at)) return libraryClose()(fd);
  libraryClose()(fd);
  errno = EDQUOT;
  return -1;
}
