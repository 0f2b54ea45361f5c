// Fault injection: the program run against track files that change, block,
// never end a line, hold stray bytes, or are interrupted by a signal.
//
// Every run happens in a fresh scratch folder: `work` is the working
// directory, `tmp` the TMP directory, standard output and error go to files
// beside them. After each run the working directory may hold only the
// inputs and the two output files, and the TMP directory nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../support/program_run.hpp"
#include "../support/scratch_folder.hpp"

namespace navsplice_fault {
namespace {

namespace fs = std::filesystem;

// The memory a run may use whatever the size of its input: the program
// scans records through a fixed buffer. Sanitizer builds carry their own
// overhead (shadow memory, quarantine).
#ifdef NAVSPLICE_SANITIZE_BUILD
constexpr long kMemoryBoundKiB = 320 * 1024;
#else
constexpr long kMemoryBoundKiB = 64 * 1024;
#endif

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void sleepMs(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);
}

using navsplice::testsupport::Ending;
using navsplice::testsupport::namesIn;
using navsplice::testsupport::ProgramSetup;
using navsplice::testsupport::RunningProgram;
using navsplice::testsupport::ScratchFolder;
using navsplice::testsupport::StreamFiles;

// One scratch folder for one run.
class Scratch {
 public:
  Scratch() : folder_("navsplice-fault") {
    folder_.freshSubfolder("work");
    folder_.freshSubfolder("tmp");
  }

  fs::path root() const { return folder_.path(); }
  fs::path work() const { return folder_ / "work"; }
  fs::path tmp() const { return folder_ / "tmp"; }

  std::set<std::string> workNames() const { return namesIn(work()); }
  std::set<std::string> tmpNames() const { return namesIn(tmp()); }

 private:
  ScratchFolder folder_;
};

struct Outcome : Ending {
  std::string out;
  std::string err;
};

// The program started in a scratch folder with the given control input.
class ProgramRun {
 public:
  ProgramRun(const Scratch& scratch, const std::string& controlInput)
      : scratch_(scratch),
        program_(setupFor(scratch, controlInput),
                 StreamFiles{scratch.root() / "stdin", scratch.root() / "stdout", scratch.root() / "stderr"}) {}

  pid_t pid() const { return program_.pid(); }

  // True once the process has ended (it is then reaped; wait() reports it).
  bool ended() { return program_.ended(); }

  Outcome wait(int limitSeconds = 60) {
    Outcome outcome;
    static_cast<Ending&>(outcome) = program_.wait(std::chrono::seconds(limitSeconds));
    outcome.out = readAll(scratch_.root() / "stdout");
    outcome.err = readAll(scratch_.root() / "stderr");
    return outcome;
  }

  double secondsSinceStart() const { return program_.secondsSinceStart(); }

 private:
  // Writes the control input; the program runs in `work` with TMP = `tmp`.
  static ProgramSetup setupFor(const Scratch& scratch, const std::string& controlInput) {
    writeAll(scratch.root() / "stdin", controlInput);
    ProgramSetup setup;
    setup.program = NAVSPLICE_BINARY;
    setup.workDir = scratch.work();
    setup.environment = {"TMP=" + scratch.tmp().string()};
    return setup;
  }

  const Scratch& scratch_;
  RunningProgram program_;
};

Outcome runOnce(const Scratch& scratch, const std::string& controlInput) {
  ProgramRun run(scratch, controlInput);
  return run.wait();
}

std::string controlFor(const std::string& egi, const std::string& oxts,
                       const std::string& parameters = "0 0 T 2.0 100.") {
  return egi + "\n" + oxts + "\n" + parameters + "\n";
}

// Lines of a stream or file in which every line must end with CR LF.
::testing::AssertionResult wholeCrLfLines(const std::string& bytes, std::size_t length) {
  std::size_t start = 0;
  std::size_t count = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) {
      return ::testing::AssertionFailure() << "line " << count + 1 << " has no line end";
    }
    if (lf == start || bytes[lf - 1] != '\r') {
      return ::testing::AssertionFailure() << "line " << count + 1 << " has no CR before LF";
    }
    if (length != 0 && lf - 1 - start != length) {
      return ::testing::AssertionFailure()
             << "line " << count + 1 << " has " << lf - 1 - start << " characters";
    }
    start = lf + 1;
    ++count;
  }
  return ::testing::AssertionSuccess();
}

std::size_t lineCount(const std::string& bytes) {
  std::size_t n = 0;
  for (char c : bytes) n += c == '\n';
  return n;
}

// No file besides the inputs and the two outputs in the working directory,
// nothing in the TMP directory.
void expectNoLeftovers(const Scratch& scratch, std::set<std::string> inputs) {
  inputs.insert("navsplice.coo");
  inputs.insert("navsplice.dif");
  for (const std::string& name : scratch.workNames()) {
    EXPECT_TRUE(inputs.contains(name)) << "left behind: " << name;
  }
  EXPECT_TRUE(scratch.tmpNames().empty()) << "a file was left in the TMP directory";
}

// ---------------------------------------------------------------------------
// Track data

double hoursAfter(double seconds) { return 10.0 + seconds / 3600.0; }

std::string oxtsLine(long k, double spacing = 0.1) {
  char line[160];
  double s = static_cast<double>(k) * spacing;
  std::snprintf(line, sizeof line, "%.9f %.7f %.7f %.2f %.3f %.3f %.3f\n", hoursAfter(s),
                47.25 + s * 1e-6, -122.125 + s * 1e-6, 100.0 + s * 0.01, 0.5, -0.25,
                -179.0 + std::fmod(s * 7.0, 358.0));
  return line;
}

std::string egiLine(double seconds) {
  char line[180];
  std::snprintf(line, sizeof line, "%.9f %.7f %.7f %.2f %.3f %.3f %.3f %.2f\n",
                hoursAfter(seconds), 47.25 + seconds * 1e-6 + 1e-5, -122.125 + seconds * 1e-6,
                99.5, 0.4, -0.2, -178.0 + std::fmod(seconds * 7.0, 356.0), 98.0);
  return line;
}

// An OXTS track of `count` samples 0.1 s apart, and an EGI track over the
// same span every 0.5 s with a gap of 3 s (drawn from the OXTS track with a
// gap threshold of 2 s), after the first record, which is never matched.
std::string smallOxts(long count = 60) {
  std::string text;
  for (long k = 0; k < count; ++k) text += oxtsLine(k);
  return text;
}

std::string smallEgi() {
  std::string text = egiLine(-5.0);
  for (double s : {0.0, 0.5, 1.0, 1.5, 4.5, 5.0, 5.5}) text += egiLine(s);
  return text;
}

// ---------------------------------------------------------------------------
// FIFOs

// Opens the writing end of a FIFO once the program opens its reading end;
// gives up when the program ends first or after the limit.
int openFifoForWriting(const fs::path& fifo, ProgramRun& run, int limitSeconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    if (run.ended() || std::chrono::steady_clock::now() > deadline) return -1;
    sleepMs(1);
  }
}

bool writeBytes(int fd, const std::string& bytes, std::size_t chunk = 0, long pauseMs = 0) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = chunk == 0 ? bytes.size() - done : std::min(chunk, bytes.size() - done);
    ssize_t w = ::write(fd, bytes.data() + done, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(w);
    if (pauseMs > 0) sleepMs(pauseMs);
  }
  return true;
}

class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { previous_ = ::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { ::signal(SIGPIPE, previous_); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  void (*previous_)(int);
};

// ---------------------------------------------------------------------------
// A track file whose name changes after its connection. The OXTS file is a
// FIFO: the program opens it for its first read, after every connection is
// made, so the moment the writing end opens is a moment after the EGI file
// was looked up and opened, and before its first read.

enum class EgiChange { Removed, DanglingLink, Directory, NoPermission };

struct ChangeCase {
  EgiChange change;
  const char* name;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class EgiChangedAfterConnection : public ::testing::TestWithParam<ChangeCase> {};

// The outputs of an undisturbed run on regular files, for comparison.
struct Reference {
  Outcome outcome;
  std::string coo;
  std::string dif;
};

Reference referenceRun(const std::string& oxts, const std::string& egi,
                       const std::string& parameters = "0 0 T 2.0 100.") {
  Scratch scratch;
  writeAll(scratch.work() / "oxts.dat", oxts);
  writeAll(scratch.work() / "egi.dat", egi);
  Reference r;
  r.outcome = runOnce(scratch, controlFor("egi.dat", "oxts.dat", parameters));
  r.coo = readAll(scratch.work() / "navsplice.coo");
  r.dif = readAll(scratch.work() / "navsplice.dif");
  return r;
}

// Whatever then happens to its name, the EGI file opened at the connection
// is the one read: the run ends as an undisturbed run does.
TEST_P(EgiChangedAfterConnection, IsReadAsItWasConnected) {
  const EgiChange change = GetParam().change;
  IgnoreSigpipe ignoreSigpipe;
  const Reference reference = referenceRun(smallOxts(), smallEgi());
  ASSERT_TRUE(reference.outcome.exited);
  ASSERT_EQ(reference.outcome.code, 0);

  Scratch scratch;
  ASSERT_EQ(::mkfifo((scratch.work() / "oxts.fifo").c_str(), 0600), 0);
  writeAll(scratch.work() / "egi.dat", smallEgi());
  ProgramRun run(scratch, controlFor("egi.dat", "oxts.fifo"));
  int fd = openFifoForWriting(scratch.work() / "oxts.fifo", run);
  ASSERT_GE(fd, 0) << "the program never opened the OXTS file";
  const std::string oxts = smallOxts();
  const std::size_t half = oxts.find('\n', oxts.size() / 2) + 1;
  EXPECT_TRUE(writeBytes(fd, oxts.substr(0, half)));
  sleepMs(50);
  const fs::path egi = scratch.work() / "egi.dat";
  switch (change) {
    case EgiChange::Removed:
      fs::remove(egi);
      break;
    case EgiChange::DanglingLink:
      fs::remove(egi);
      fs::create_symlink("nowhere.dat", egi);
      break;
    case EgiChange::Directory:
      fs::remove(egi);
      fs::create_directory(egi);
      break;
    case EgiChange::NoPermission:
      fs::permissions(egi, fs::perms::none);
      break;
  }
  EXPECT_TRUE(writeBytes(fd, oxts.substr(half)));
  ::close(fd);
  const Outcome outcome = run.wait();

  ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, reference.outcome.out);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), reference.coo);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), reference.dif);
}

INSTANTIATE_TEST_SUITE_P(
    FaultInjection, EgiChangedAfterConnection,
    ::testing::Values(ChangeCase{EgiChange::Removed, "Removed"},
                      ChangeCase{EgiChange::DanglingLink, "DanglingLink"},
                      ChangeCase{EgiChange::Directory, "Directory"},
                      ChangeCase{EgiChange::NoPermission, "NoPermission"}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) { return std::string(param.param.name); });

// The EGI file rewritten in place (same file, same size, other values)
// during the OXTS phase: the run uses the content the file has when the EGI
// phase opens it.
TEST(FaultInjection, EgiFileRewrittenDuringTheOxtsPhaseIsReadAsItIsThen) {
  IgnoreSigpipe ignoreSigpipe;
  const std::string oxts = smallOxts();
  const std::string before = smallEgi();
  std::string after = before;
  for (std::size_t at = after.find(" 99.50 "); at != std::string::npos;
       at = after.find(" 99.50 ", at + 1)) {
    after.replace(at, 7, " 88.25 ");
  }
  ASSERT_EQ(after.size(), before.size());
  ASSERT_NE(after, before);
  const Reference reference = referenceRun(oxts, after);
  ASSERT_TRUE(reference.outcome.exited);
  ASSERT_EQ(reference.outcome.code, 0);

  Scratch scratch;
  ASSERT_EQ(::mkfifo((scratch.work() / "oxts.fifo").c_str(), 0600), 0);
  writeAll(scratch.work() / "egi.dat", before);
  ProgramRun run(scratch, controlFor("egi.dat", "oxts.fifo"));
  int fd = openFifoForWriting(scratch.work() / "oxts.fifo", run);
  ASSERT_GE(fd, 0);
  const std::size_t half = oxts.find('\n', oxts.size() / 2) + 1;
  EXPECT_TRUE(writeBytes(fd, oxts.substr(0, half)));
  sleepMs(50);
  {
    // Same file: opened for writing without truncation, overwritten.
    int egiFd = ::open((scratch.work() / "egi.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(egiFd, 0);
    EXPECT_TRUE(writeBytes(egiFd, after));
    ::close(egiFd);
  }
  EXPECT_TRUE(writeBytes(fd, oxts.substr(half)));
  ::close(fd);
  const Outcome outcome = run.wait();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, reference.outcome.out);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), reference.dif);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), reference.coo);
  expectNoLeftovers(scratch, {"oxts.fifo", "egi.dat"});
}

TEST(FaultInjection, OxtsFileRemovedWhileBeingReadIsReadToItsEnd) {
  IgnoreSigpipe ignoreSigpipe;
  const std::string oxts = smallOxts();
  const std::string egi = smallEgi();
  const Reference reference = referenceRun(oxts, egi);
  ASSERT_TRUE(reference.outcome.exited);
  ASSERT_EQ(reference.outcome.code, 0);
  ASSERT_EQ(reference.outcome.err, "");

  Scratch scratch;
  ASSERT_EQ(::mkfifo((scratch.work() / "oxts.fifo").c_str(), 0600), 0);
  writeAll(scratch.work() / "egi.dat", egi);
  ProgramRun run(scratch, controlFor("egi.dat", "oxts.fifo"));
  int fd = openFifoForWriting(scratch.work() / "oxts.fifo", run);
  ASSERT_GE(fd, 0);
  fs::remove(scratch.work() / "oxts.fifo");  // the open connection keeps working
  EXPECT_TRUE(writeBytes(fd, oxts, 100, 0));
  ::close(fd);
  const Outcome outcome = run.wait();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, reference.outcome.out);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), reference.coo);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), reference.dif);
  expectNoLeftovers(scratch, {"egi.dat"});
}

// Both track files are FIFOs fed in small pieces with pauses: reads come
// back short and records straddle them. The run equals the one on regular
// files byte for byte.
TEST(FaultInjection, TrackFilesThatArePipesReadLikeRegularFiles) {
  IgnoreSigpipe ignoreSigpipe;
  // A record spread over two lines (three values, then four and three more
  // that are skipped) amid ordinary lines.
  std::string split = oxtsLine(20);
  split.pop_back();
  std::size_t third = 0;
  for (int blanks = 0; blanks < 3; ++blanks) third = split.find(' ', third + 1);
  split[third] = '\n';
  std::string oxts;
  for (long k = 0; k < 120; ++k) oxts += k == 20 ? split + " 8 9 10\n" : oxtsLine(k);
  const std::string egi = smallEgi();
  std::string egiCrLf;
  for (char c : egi) {
    if (c == '\n') egiCrLf += '\r';
    egiCrLf += c;
  }
  const Reference reference = referenceRun(oxts, egiCrLf);
  ASSERT_TRUE(reference.outcome.exited);

  Scratch scratch;
  ASSERT_EQ(::mkfifo((scratch.work() / "oxts.fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((scratch.work() / "egi.fifo").c_str(), 0600), 0);
  ProgramRun run(scratch, controlFor("egi.fifo", "oxts.fifo"));
  int oxtsFd = openFifoForWriting(scratch.work() / "oxts.fifo", run);
  ASSERT_GE(oxtsFd, 0);
  EXPECT_TRUE(writeBytes(oxtsFd, oxts, 37, 1));
  ::close(oxtsFd);
  int egiFd = openFifoForWriting(scratch.work() / "egi.fifo", run);
  ASSERT_GE(egiFd, 0);
  EXPECT_TRUE(writeBytes(egiFd, egiCrLf, 11, 1));
  ::close(egiFd);
  const Outcome outcome = run.wait();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, reference.outcome.code);
  EXPECT_EQ(outcome.err, reference.outcome.err);
  EXPECT_EQ(outcome.out, reference.outcome.out);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), reference.coo);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), reference.dif);
  EXPECT_GT(lineCount(reference.coo), 8u) << "the reference run drapes OXTS samples";
  expectNoLeftovers(scratch, {"oxts.fifo", "egi.fifo"});
}

// ---------------------------------------------------------------------------
// A track line of 100 MB without a line feed: its first seven values load,
// the rest is skipped, and memory stays bounded.

TEST(FaultInjection, HundredMegabyteLineWithoutLineFeedLoadsItsFirstRecord) {
  const std::string first = oxtsLine(0);
  std::string second = oxtsLine(50);
  second.pop_back();  // no line feed
  const std::string egi = egiLine(-5.0) + egiLine(0.0) + egiLine(1.0) + egiLine(2.5) + egiLine(5.0);
  const Reference reference = referenceRun(first + second, egi);
  ASSERT_TRUE(reference.outcome.exited);
  ASSERT_EQ(reference.outcome.code, 0);
  ASSERT_EQ(reference.outcome.err, "");
  ASSERT_EQ(lineCount(reference.coo), 4u);

  Scratch scratch;
  {
    std::ofstream out(scratch.work() / "oxts.dat", std::ios::binary);
    out << first << second;
    std::string block;
    while (block.size() < (1u << 20)) block += " 1.25 -3.5e2 7";
    const std::size_t target = 100u * 1024u * 1024u;
    for (std::size_t written = 0; written < target; written += block.size()) out << block;
    ASSERT_TRUE(out.good());
  }
  writeAll(scratch.work() / "egi.dat", egi);
  const Outcome outcome = runOnce(scratch, controlFor("egi.dat", "oxts.dat"));
  ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, reference.outcome.out);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), reference.coo);
  EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), reference.dif);
  EXPECT_LT(outcome.maxRssKiB, kMemoryBoundKiB) << "maximum resident set in KiB";
  expectNoLeftovers(scratch, {"oxts.dat", "egi.dat"});
}

// ---------------------------------------------------------------------------
// A NUL byte or a byte above 127 in every position of a track line.

TEST(FaultInjection, StrayByteInEveryPositionOfATrackLine) {
  // Eight values: the eighth lies beyond the seven of a record and is
  // skipped, so a stray byte inside it changes nothing.
  const std::string line = "10.0001 47.2501 -122.1249 100.5 0.6 -0.2 12.0 99.0";
  const std::size_t skippedFrom = line.rfind(' ') + 1;
  const std::string before = oxtsLine(0);
  const std::string after = oxtsLine(40) + oxtsLine(80);
  const std::string egi = smallEgi();
  const Reference clean = referenceRun(before + line + "\r\n" + after, egi);
  ASSERT_TRUE(clean.outcome.exited);
  ASSERT_EQ(clean.outcome.code, 0);
  ASSERT_EQ(clean.outcome.err, "");

  Scratch scratch;
  writeAll(scratch.work() / "egi.dat", egi);
  for (int strayValue : {0x00, 0x80, 0xff}) {
    const auto stray = static_cast<unsigned char>(strayValue);
    for (std::size_t p = 0; p < line.size(); ++p) {
      std::string record = line;
      record[p] = static_cast<char>(stray);
      writeAll(scratch.work() / "oxts.dat", before + record + "\r\n" + after);
      std::error_code ignored;
      fs::remove(scratch.work() / "navsplice.coo", ignored);
      fs::remove(scratch.work() / "navsplice.dif", ignored);
      const Outcome outcome = runOnce(scratch, controlFor("egi.dat", "oxts.dat"));
      SCOPED_TRACE("byte " + std::to_string(stray) + " at position " + std::to_string(p));
      ASSERT_TRUE(outcome.exited);
      if (p >= skippedFrom) {
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, clean.outcome.out);
        EXPECT_EQ(readAll(scratch.work() / "navsplice.coo"), clean.coo);
        EXPECT_EQ(readAll(scratch.work() / "navsplice.dif"), clean.dif);
      } else {
        std::string expected = "Invalid decimal character ";
        expected += static_cast<char>(stray);
        expected += " was detected (unit=10).\r\n";
        expected += "(the relative position causing an error in a record = " +
                    std::to_string(p) + " )\r\n";
        expected += record + "\r\n";
        expected += std::string(p, ' ') + "?\r\n";
        EXPECT_EQ(outcome.code, 4);
        EXPECT_EQ(outcome.err, expected);
        EXPECT_TRUE(readAll(scratch.work() / "navsplice.coo").empty());
        EXPECT_TRUE(readAll(scratch.work() / "navsplice.dif").empty());
      }
      expectNoLeftovers(scratch, {"oxts.dat", "egi.dat"});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// An invalid EGI record after many matched ones: the run ends with the
// diagnostic, and "navsplice.dif" holds exactly the lines of the records
// matched before it, as a complete run writes them. The counts fall on
// either side of the blocks in which the lines are rendered.

TEST(FaultInjection, InvalidEgiRecordAfterManyMatchesKeepsTheLinesBeforeIt) {
  constexpr long kLongest = 20000;
  std::string oxts;
  for (long k = 0; k <= (kLongest + 2) * 5; ++k) oxts += oxtsLine(k);
  std::vector<std::string> egiLines{egiLine(-5.0)};  // never matched
  for (long i = 0; i <= kLongest + 1; ++i) egiLines.push_back(egiLine(0.5 * static_cast<double>(i)));
  std::string egi;
  for (const std::string& line : egiLines) egi += line;
  const Reference clean = referenceRun(oxts, egi);
  ASSERT_TRUE(clean.outcome.exited);
  ASSERT_EQ(clean.outcome.code, 0);
  ASSERT_EQ(clean.outcome.err, "");
  ASSERT_GE(lineCount(clean.dif), static_cast<std::size_t>(kLongest));

  for (long matched : {1L, 8191L, 8192L, 8193L, 16384L, kLongest}) {
    SCOPED_TRACE(std::to_string(matched) + " records matched before the invalid one");
    std::string broken;
    for (long i = 0; i <= matched; ++i) broken += egiLines[static_cast<std::size_t>(i)];
    broken += "x\n";
    for (std::size_t i = static_cast<std::size_t>(matched) + 1; i < egiLines.size(); ++i) {
      broken += egiLines[i];
    }
    const Reference run = referenceRun(oxts, broken);
    ASSERT_TRUE(run.outcome.exited);
    EXPECT_EQ(run.outcome.code, 4);
    EXPECT_EQ(run.outcome.err,
              "Invalid decimal character x was detected (unit=11).\r\n"
              "(the relative position causing an error in a record = 0 )\r\nx\r\n?\r\n");
    EXPECT_EQ(run.dif, clean.dif.substr(0, static_cast<std::size_t>(matched) * 72));
    EXPECT_EQ(run.coo, "");
  }
}

// ---------------------------------------------------------------------------
// /dev/zero as the OXTS file: endless NUL bytes and no line feed. The value
// text of NULs passes the 255-character bound of a value text, so the
// diagnostic names the NUL at position 255; the echoed record is cut at
// 65536 bytes, and memory stays bounded.

TEST(FaultInjection, EndlessNulBytesEndWithTheInvalidCharacterDiagnostic) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Scratch scratch;
  writeAll(scratch.work() / "egi.dat", smallEgi());
  const Outcome outcome = runOnce(scratch, controlFor("egi.dat", "/dev/zero"));
  ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.code, 4);
  std::string expected = "Invalid decimal character ";
  expected += '\0';
  expected += " was detected (unit=10).\r\n";
  expected += "(the relative position causing an error in a record = 255 )\r\n";
  expected += std::string(65536, '\0') + "\r\n";
  expected += std::string(255, ' ') + "?\r\n";
  EXPECT_TRUE(outcome.err == expected) << "standard error of " << outcome.err.size()
                                       << " bytes, expected " << expected.size();
  EXPECT_LT(outcome.maxRssKiB, kMemoryBoundKiB) << "maximum resident set in KiB";
  EXPECT_TRUE(readAll(scratch.work() / "navsplice.coo").empty());
  EXPECT_TRUE(readAll(scratch.work() / "navsplice.dif").empty());
  expectNoLeftovers(scratch, {"egi.dat"});
}

// ---------------------------------------------------------------------------
// SIGINT and SIGTERM in the middle of a run at full capacity: 250000 OXTS
// samples and 200000 EGI records.

class FullCapacityTracks {
 public:
  static const FullCapacityTracks& get() {
    static const FullCapacityTracks tracks;
    return tracks;
  }
  // Hard links into the working directory of a run.
  void placeInto(const Scratch& scratch) const {
    fs::create_hard_link(folder_.root() / "oxts.dat", scratch.work() / "oxts.dat");
    fs::create_hard_link(folder_.root() / "egi.dat", scratch.work() / "egi.dat");
  }

 private:
  FullCapacityTracks() {
    std::string oxts;
    oxts.reserve(16u << 20);
    for (long k = 0; k < 250000; ++k) oxts += oxtsLine(k, 0.02);
    writeAll(folder_.root() / "oxts.dat", oxts);
    std::string egi = egiLine(-1.0);
    egi.reserve(15u << 20);
    for (long k = 0, written = 0; written < 200000; ++k) {
      if ((k / 200) % 5 == 4) continue;  // a gap of 5 s every 25 s
      egi += egiLine(static_cast<double>(k) * 0.025);
      ++written;
    }
    writeAll(folder_.root() / "egi.dat", egi);
  }
  Scratch folder_;
};

void expectInterruptedRunLeftWholeLines(int signalNumber, long delayMs) {
  const FullCapacityTracks& tracks = FullCapacityTracks::get();
  Scratch scratch;
  tracks.placeInto(scratch);
  ProgramRun run(scratch, controlFor("egi.dat", "oxts.dat"));
  sleepMs(delayMs);
  ASSERT_FALSE(run.ended()) << "the run ended within " << delayMs << " ms";
  ASSERT_EQ(::kill(run.pid(), signalNumber), 0);
  const Outcome outcome = run.wait();
  EXPECT_FALSE(outcome.exited) << "exit status " << outcome.code;
  EXPECT_EQ(outcome.signal, signalNumber);
  const std::string coo = readAll(scratch.work() / "navsplice.coo");
  const std::string dif = readAll(scratch.work() / "navsplice.dif");
  EXPECT_TRUE(wholeCrLfLines(coo, 73)) << "navsplice.coo";
  EXPECT_TRUE(wholeCrLfLines(dif, 70)) << "navsplice.dif";
  expectNoLeftovers(scratch, {"oxts.dat", "egi.dat"});
}

// The signal comes while the OXTS track loads: a whole run of these tracks
// takes some 50 ms on a fast machine (a signal at 50 ms could find it done).
constexpr long kSignalWhileLoadingMs = 20;

TEST(FaultInjection, SigintDuringAFullCapacityRunEndsTheProcessBySigint) {
  expectInterruptedRunLeftWholeLines(SIGINT, kSignalWhileLoadingMs);
}

TEST(FaultInjection, SigtermDuringAFullCapacityRunEndsTheProcessBySigterm) {
  expectInterruptedRunLeftWholeLines(SIGTERM, kSignalWhileLoadingMs);
}

// A signal later in the run, while the output files are being written: the
// process ends by the signal with whole lines in both files, or, when the
// signal came after the run had done its work, with status 0 and the
// complete output.
TEST(FaultInjection, SignalsWhileWritingLeaveWholeLines) {
  const FullCapacityTracks& tracks = FullCapacityTracks::get();
  Reference reference;
  double duration = 0;
  {
    Scratch scratch;
    tracks.placeInto(scratch);
    ProgramRun run(scratch, controlFor("egi.dat", "oxts.dat"));
    reference.outcome = run.wait();
    duration = run.secondsSinceStart();
    reference.coo = readAll(scratch.work() / "navsplice.coo");
    reference.dif = readAll(scratch.work() / "navsplice.dif");
  }
  ASSERT_TRUE(reference.outcome.exited);
  ASSERT_EQ(reference.outcome.code, 0);
  ASSERT_EQ(reference.outcome.err, "");
  ASSERT_EQ(lineCount(reference.dif), 160000u);

  int index = 0;
  for (double fraction : {0.55, 0.7, 0.85}) {
    const int signalNumber = (index++ % 2 == 0) ? SIGTERM : SIGINT;
    const auto delayMs = static_cast<long>(duration * fraction * 1000.0);
    SCOPED_TRACE("signal " + std::to_string(signalNumber) + " after " + std::to_string(delayMs) +
                 " ms of " + std::to_string(duration * 1000.0));
    Scratch scratch;
    tracks.placeInto(scratch);
    ProgramRun run(scratch, controlFor("egi.dat", "oxts.dat"));
    sleepMs(delayMs);
    // How far the merged output had come when the signal was sent.
    std::error_code ignored;
    const auto cooSizeAtSignal = fs::file_size(scratch.work() / "navsplice.coo", ignored);
    ::kill(run.pid(), signalNumber);
    const Outcome outcome = run.wait();
    // Well inside the merge, not in its last blocks, which may already be on
    // their way out when the signal comes.
    constexpr std::uintmax_t kFinalStretch = 2u << 20;
    const bool writingMerged = cooSizeAtSignal != static_cast<std::uintmax_t>(-1) &&
                               cooSizeAtSignal > 0 &&
                               cooSizeAtSignal + kFinalStretch < reference.coo.size();
    const std::string coo = readAll(scratch.work() / "navsplice.coo");
    const std::string dif = readAll(scratch.work() / "navsplice.dif");
    if (outcome.exited) {
      EXPECT_FALSE(writingMerged) << "the signal came while navsplice.coo was being written ("
                                  << cooSizeAtSignal << " bytes), yet the run went on";
      EXPECT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(coo, reference.coo);
      EXPECT_EQ(dif, reference.dif);
    } else {
      EXPECT_EQ(outcome.signal, signalNumber);
      EXPECT_TRUE(wholeCrLfLines(coo, 73)) << "navsplice.coo";
      EXPECT_TRUE(wholeCrLfLines(dif, 70)) << "navsplice.dif";
      EXPECT_EQ(reference.coo.compare(0, coo.size(), coo), 0) << "navsplice.coo is no prefix";
      EXPECT_EQ(reference.dif.compare(0, dif.size(), dif), 0) << "navsplice.dif is no prefix";
    }
    expectNoLeftovers(scratch, {"oxts.dat", "egi.dat"});
  }
}

}  // namespace
}  // namespace navsplice_fault
