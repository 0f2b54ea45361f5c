// floor: the least a navsplice run has to cost on a given scenario -- read
// both input tracks completely and write two output files of the sizes that
// navsplice writes -- and nothing else. The whole-run benchmark compares
// navsplice against it.
//
//   floor OXTS EGI COO COO_BYTES DIF DIF_BYTES
//
// The inputs are read with read() into one buffer and every byte is looked at
// (line feeds are counted); the outputs are created or truncated and filled
// with write() from buffers of realistic merged-track and difference lines.
// The line counts go to standard output, so the reading cannot be skipped.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

[[noreturn]] void fail(const char* what, const char* path) {
  std::fprintf(stderr, "floor: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(1);
}

// Reads the file to its end and returns the number of line feeds in it.
long countLines(const char* path, std::vector<char>& buffer) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) fail("cannot open", path);
  long lines = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", path);
    }
    if (got == 0) break;
    const char* p = buffer.data();
    for (ssize_t k = 0; k < got; ++k) lines += p[k] == '\n';
  }
  ::close(fd);
  return lines;
}

// A buffer made of one line repeated, as the output files hold.
std::vector<char> repeatedLines(const std::string& line) {
  std::vector<char> buffer(kBufferSize);
  for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = line[k % line.size()];
  return buffer;
}

void writeFile(const char* path, long long bytes, const std::vector<char>& buffer) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create", path);
  long long left = bytes;
  while (left > 0) {
    const std::size_t chunk =
        left < static_cast<long long>(buffer.size()) ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t put = ::write(fd, buffer.data(), chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    left -= put;
  }
  if (::close(fd) != 0) fail("cannot close", path);
}

long long parseSize(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "floor: bad size '%s'\n", text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: floor OXTS EGI COO COO_BYTES DIF DIF_BYTES\n");
    return 2;
  }
  const long long cooBytes = parseSize(argv[4]);
  const long long difBytes = parseSize(argv[6]);

  std::vector<char> input(kBufferSize);
  const long oxtsLines = countLines(argv[1], input);
  const long egiLines = countLines(argv[2], input);

  // A merged-track line is 73 characters and a difference line 70, each
  // followed by CR LF; 65536 is not a multiple of either, so the line phase
  // drifts from chunk to chunk, which does not matter for the cost.
  const std::vector<char> coo =
      repeatedLines(" 16.5083714  47.4320186 -122.2999595   146.58   1.049   0.686  179.305  0\r\n");
  const std::vector<char> dif =
      repeatedLines(" 16.5000381   0.0000075    0.0000062    -0.69  -0.027  -0.019    0.081\r\n");
  writeFile(argv[3], cooBytes, coo);
  writeFile(argv[5], difBytes, dif);

  std::printf("floor: %ld OXTS lines, %ld EGI lines read\n", oxtsLines, egiLines);
  return 0;
}
