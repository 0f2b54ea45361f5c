// Track files of a few MB, read by the program in chunks of 512 KiB, against
// the same bytes given through FIFOs and pipes, which the program reads line
// by line: standard output, standard error, the exit status and both output
// files must be the same, byte for byte. The first line that is not plain
// (a record over two lines, commas, a repeat count, an invalid character)
// stands at the start, in the middle and at the end of a chunk, and as the
// last line of the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../support/chunk_places.hpp"
#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

using navsplice::testsupport::kPlaces;
using navsplice::testsupport::nameOf;
using navsplice::testsupport::Place;

constexpr std::size_t kChunkBytes = 512 * 1024;  // the program's chunks
constexpr int kOxtsSamples = 60000;               // about 3 MB, six chunks
const char* const kControl = "egi.txt\noxts.txt\n0 0 T 100. 5.\n";

template <typename... Args>
std::string text(const char* format, Args... args) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Sample k at 10 h + k/128 h; EGI records at every second sample but in two
// gaps, their channels off the OXTS ones by whole units.
std::string timeText(int k) { return text("%d.%07d", 10 + k / 128, (k % 128) * 78125); }

std::string oxtsTrack() {
  std::string track;
  for (int k = 0; k < kOxtsSamples; ++k) {
    track += timeText(k) + text(" 40.%04d -100.%03d %d 0.%03d -0.%03d %d\n", k % 10000, k % 1000,
                                100 + k % 500, (k % 8) * 125, (k % 4) * 250, -179 + k % 358);
  }
  return track;
}

std::string egiTrack() {
  std::string track = "9.9921875 0 0 0 0 0 0 0\n";
  for (int k = 0; k < kOxtsSamples; k += 2) {
    if ((k > 9000 && k < 9300) || (k > 41000 && k < 42000)) continue;
    track += timeText(k) + text(" 41.%04d -101.%03d %d 1.%03d -1.%03d %d 0\n", k % 10000,
                                k % 1000, 102 + k % 500, (k % 8) * 125, (k % 4) * 250,
                                -178 + k % 358);
  }
  return track;
}


// The start of the line at `place` of chunk 1 ([512 KiB, 1 MiB)).
std::size_t lineAt(const std::string& track, Place place) {
  if (place == Place::LastLine) return track.rfind('\n', track.size() - 2) + 1;
  const std::size_t chunkStart = kChunkBytes;
  const std::size_t chunkEnd = 2 * kChunkBytes;
  const std::size_t first = track.find('\n', chunkStart - 1) + 1;
  const std::size_t last = track.rfind('\n', chunkEnd - 2) + 1;
  if (place == Place::ChunkStart) return first;
  if (place == Place::ChunkEnd) return last;
  return track.rfind('\n', (first + last) / 2) + 1;
}

// Rewrites the line that starts at `start`.
enum class Oddity { TwoLines, Commas, RepeatCount, InvalidCharacter };

std::string withOddLine(std::string track, std::size_t start, Oddity oddity) {
  const std::size_t end = track.find('\n', start);
  std::string line = track.substr(start, end - start);
  switch (oddity) {
    case Oddity::TwoLines:  // the same record, its last number on a line of its own
      line[line.rfind(' ')] = '\n';
      break;
    case Oddity::Commas:
      for (char& c : line) c = c == ' ' ? ',' : c;
      break;
    case Oddity::RepeatCount:  // the same numbers
      line.insert(0, "1*");
      break;
    case Oddity::InvalidCharacter:
      line[line.find(' ') + 3] = 'x';
      break;
  }
  return track.replace(start, end - start, line);
}

struct RunOutputs {
  std::string status;
  std::string out;
  std::string err;
  std::string merged;
  std::string difference;
  std::string listing;
};

std::string fileOrMissing(const fs::path& path) {
  return fs::exists(path) ? readFile(path) : std::string("<missing>");
}

RunOutputs outputsOf(const Sandbox& sandbox, const Ending& ending) {
  RunOutputs outputs;
  outputs.status = ending.text();
  outputs.out = readFile(sandbox.capture("stdout"));
  outputs.err = readFile(sandbox.capture("stderr"));
  outputs.merged = fileOrMissing(sandbox.work() / "navsplice.coo");
  outputs.difference = fileOrMissing(sandbox.work() / "navsplice.dif");
  outputs.listing = sandbox.listing();
  return outputs;
}

void expectSameOutputs(const RunOutputs& expected, const RunOutputs& actual) {
  EXPECT_EQ(expected.status, actual.status) << "exit status";
  EXPECT_EQ(visible(expected.out), visible(actual.out)) << "standard output";
  EXPECT_EQ(visible(expected.err), visible(actual.err)) << "standard error";
  EXPECT_EQ(expected.listing, actual.listing) << "working directory listing";
  EXPECT_EQ(expected.merged.size(), actual.merged.size()) << "size of navsplice.coo";
  EXPECT_TRUE(expected.merged == actual.merged) << "content of navsplice.coo";
  EXPECT_TRUE(expected.difference == actual.difference) << "content of navsplice.dif";
}

RunOutputs runOnFiles(const std::string& oxts, const std::string& egi) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  std::string out;
  std::string err;
  const Ending ending = runWithInputBytes(sandbox, kControl, out, err);
  return outputsOf(sandbox, ending);
}

// A writer feeding bytes to a descriptor once it can be had; it gives up
// when the program ends without opening its end, and stops when the program
// stops reading.
class FeedingWriter {
 public:
  // `open` returns the descriptor to write to, or -1 while there is none yet.
  template <class Open>
  FeedingWriter(std::string bytes, Open open)
      : thread_([this, bytes = std::move(bytes), open] {
          int fd = -1;
          while ((fd = open()) < 0) {
            if (programEnded_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          std::size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the program stopped reading
            done += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }) {}
  ~FeedingWriter() { finish(); }
  FeedingWriter(const FeedingWriter&) = delete;
  FeedingWriter& operator=(const FeedingWriter&) = delete;

  void finish() {
    programEnded_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> programEnded_{false};
  std::thread thread_;
};

// A FIFO's write end, once the program opened the FIFO for reading.
int openedFifo(const fs::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class IgnoredSigpipe {
 public:
  IgnoredSigpipe() : previous_(::signal(SIGPIPE, SIG_IGN)) {}
  ~IgnoredSigpipe() { ::signal(SIGPIPE, previous_); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  void (*previous_)(int);
};

// The standard streams of a run: this control input, output and error
// captured in the sandbox.
class CapturedStreams {
 public:
  CapturedStreams(const Sandbox& sandbox, const std::string& control) {
    writeFile(sandbox.capture("stdin"), control);
    in = ::open(sandbox.capture("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    out = ::open(sandbox.capture("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    err = ::open(sandbox.capture("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  ~CapturedStreams() {
    ::close(in);
    ::close(out);
    ::close(err);
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  int in = -1;
  int out = -1;
  int err = -1;
};

RunOutputs runOnFifos(const std::string& oxts, const std::string& egi) {
  const IgnoredSigpipe ignored;
  Sandbox sandbox;
  const fs::path oxtsFifo = sandbox.work() / "oxts.txt";
  const fs::path egiFifo = sandbox.work() / "egi.txt";
  EXPECT_EQ(0, ::mkfifo(oxtsFifo.c_str(), 0600));
  EXPECT_EQ(0, ::mkfifo(egiFifo.c_str(), 0600));
  const CapturedStreams streams(sandbox, kControl);
  RunningProgram program = startProgram(sandbox.work(), streams.in, streams.out, streams.err);
  FeedingWriter oxtsWriter(oxts, [oxtsFifo] { return openedFifo(oxtsFifo); });
  FeedingWriter egiWriter(egi, [egiFifo] { return openedFifo(egiFifo); });
  const Ending ending = waitForEnd(program);
  oxtsWriter.finish();
  egiWriter.finish();
  return outputsOf(sandbox, ending);
}


const char* nameOf(Oddity oddity) {
  switch (oddity) {
    case Oddity::TwoLines: return "a record over two lines";
    case Oddity::Commas: return "commas";
    case Oddity::RepeatCount: return "a repeat count";
    default: return "an invalid character";
  }
}

struct OddCase {
  bool inEgi;
  Oddity oddity;
  Place place;
};

void PrintTo(const OddCase& c, std::ostream* os) {
  *os << (c.inEgi ? "EGI, " : "OXTS, ") << nameOf(c.oddity) << " " << nameOf(c.place);
}

class ChunkedReading : public ::testing::TestWithParam<OddCase> {};

TEST_P(ChunkedReading, SameOutputsAsReadingThroughFifos) {
  const OddCase c = GetParam();
  std::string oxts = oxtsTrack();
  std::string egi = egiTrack();
  std::string& odd = c.inEgi ? egi : oxts;
  ASSERT_GT(odd.size(), 5 * kChunkBytes / 2);
  odd = withOddLine(odd, lineAt(odd, c.place), c.oddity);
  expectSameOutputs(runOnFifos(oxts, egi), runOnFiles(oxts, egi));
}

std::vector<OddCase> oddCases() {
  std::vector<OddCase> cases;
  for (bool inEgi : {false, true}) {
    for (Oddity oddity : {Oddity::TwoLines, Oddity::Commas, Oddity::RepeatCount, Oddity::InvalidCharacter}) {
      for (Place place : kPlaces) {
        cases.push_back({inEgi, oddity, place});
      }
    }
  }
  return cases;
}

std::string oddCaseName(const ::testing::TestParamInfo<OddCase>& info) {
  std::string name = std::string(info.param.inEgi ? "Egi " : "Oxts ") + nameOf(info.param.oddity) +
                     " " + nameOf(info.param.place);
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(FirstLineThatIsNotPlain, ChunkedReading, ::testing::ValuesIn(oddCases()),
                         oddCaseName);

// The unchanged tracks: the ordinary run, the same from FIFOs, and from
// pipes that the program opens by their /proc/self/fd names.
TEST(ChunkedReadingOfWholeTracks, FifosAndPipesGiveTheOutputsOfFiles) {
  const std::string oxts = oxtsTrack();
  const std::string egi = egiTrack();
  const RunOutputs files = runOnFiles(oxts, egi);
  EXPECT_EQ("0", files.status) << files.err;
  EXPECT_EQ("", files.err);
  {
    SCOPED_TRACE("FIFOs");
    expectSameOutputs(files, runOnFifos(oxts, egi));
  }
  SCOPED_TRACE("pipes");
  const IgnoredSigpipe ignored;
  Sandbox sandbox;
  // Read ends that the program inherits (at numbers its own files do not
  // take), write ends that it does not.
  int oxtsPipe[2];
  int egiPipe[2];
  ASSERT_EQ(0, ::pipe2(oxtsPipe, O_CLOEXEC));
  ASSERT_EQ(0, ::pipe2(egiPipe, O_CLOEXEC));
  const int oxtsRead = ::fcntl(oxtsPipe[0], F_DUPFD, 200);
  const int egiRead = ::fcntl(egiPipe[0], F_DUPFD, 210);
  ASSERT_GE(oxtsRead, 200);
  ASSERT_GE(egiRead, 210);
  ::close(oxtsPipe[0]);
  ::close(egiPipe[0]);
  const std::string control = "/proc/self/fd/" + std::to_string(egiRead) + "\n/proc/self/fd/" +
                              std::to_string(oxtsRead) + "\n0 0 T 100. 5.\n";
  const CapturedStreams streams(sandbox, control);
  RunningProgram program = startProgram(sandbox.work(), streams.in, streams.out, streams.err);
  ::close(oxtsRead);
  ::close(egiRead);
  FeedingWriter oxtsWriter(oxts, [fd = oxtsPipe[1]] { return fd; });
  FeedingWriter egiWriter(egi, [fd = egiPipe[1]] { return fd; });
  const Ending ending = waitForEnd(program);
  oxtsWriter.finish();
  egiWriter.finish();
  RunOutputs pipes = outputsOf(sandbox, ending);
  // The pipes have no names in the working directory.
  EXPECT_EQ("navsplice.coo\nnavsplice.dif\n", pipes.listing);
  pipes.listing = files.listing;
  expectSameOutputs(files, pipes);
}

}  // namespace
}  // namespace navsplice_e2e
