#pragma once
// Temporary files and descriptors for the text tests: a scratch directory
// removed with everything in it, files written from byte strings, and pipes
// fed by a writer thread.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/scratch_folder.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::testsupport {

class ScratchDir {
 public:
  ScratchDir() : folder_("navsplice-textio"), path_(folder_.path().string()) {}

  const std::string& path() const { return path_; }

  // A new file holding exactly these bytes; returns its path.
  std::string writeFile(std::string_view bytes) {
    std::string name = path_ + "/fileXXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    writeAllOrThrow(fd, bytes);
    ::close(fd);
    return name;
  }

  // A path in the directory that does not exist yet.
  std::string freshPath(std::string_view stem) {
    return path_ + "/" + std::string(stem) + std::to_string(++counter_);
  }

  static void writeAllOrThrow(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("write failed");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  ScratchFolder folder_;
  std::string path_;
  int counter_ = 0;
};

inline std::string readWholeFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("open failed: " + path);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The read end of a pipe whose writer thread sends the bytes in chunks of
// `chunk` bytes and then closes its end.
class FedPipe {
 public:
  explicit FedPipe(std::string bytes, std::size_t chunk = 4096) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early makes the writer fail, not die
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readFd_ = fds[0];
    const int writeFd = fds[1];
    writer_ = std::thread([writeFd, data = std::move(bytes), chunk]() {
      std::string_view rest(data);
      while (!rest.empty()) {
        const std::size_t n = std::min(chunk, rest.size());
        try {
          ScratchDir::writeAllOrThrow(writeFd, rest.substr(0, n));
        } catch (...) {
          break;  // the reader went away
        }
        rest.remove_prefix(n);
      }
      ::close(writeFd);
    });
  }
  ~FedPipe() {
    ::close(readFd_);  // unblocks a writer whose reader stopped early
    writer_.join();
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  int readFd() const { return readFd_; }

 private:
  int readFd_ = -1;
  std::thread writer_;
};

// A unit reading these bytes from a scratch file (opened at the first read).
inline std::unique_ptr<textio::InputUnit> unitReading(
    ScratchDir& scratch, std::string_view bytes, textio::CarriageReturnRule rule,
    std::size_t bufferSize = textio::InputUnit::kDefaultBufferSize, int unitNumber = 10) {
  auto unit = std::make_unique<textio::InputUnit>(unitNumber, rule, bufferSize);
  unit->attachPath(scratch.writeFile(bytes));
  return unit;
}

}  // namespace navsplice::testsupport
