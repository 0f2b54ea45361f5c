#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace navsplice::formats {

// Reads up to `want` bytes at `offset` with pread, which leaves the
// descriptor's position to whoever else reads it; fewer when the file ends
// sooner or reading fails (the caller meets the same end or failure again
// through its ordinary reading).
inline std::size_t readAt(int fd, char* out, std::size_t want, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, out + got, want - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

}  // namespace navsplice::formats
