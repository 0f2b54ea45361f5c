// End-to-end cases that need more than a case folder: output files that
// cannot be written, a console reader that goes away, and signals that end
// a run. They reuse the files of the case folder
// merge_threshold_above_every_spacing, whose complete run is known byte for
// byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

const char* const kBaseCase = "merge_threshold_above_every_spacing";

fs::path baseCase() { return casesRoot() / kBaseCase; }
std::string baseStdout() { return readFile(baseCase() / "expect" / "stdout"); }
std::string baseDifference() { return readFile(baseCase() / "expect" / "files" / "navsplice.dif"); }
std::string baseMerged() { return readFile(baseCase() / "expect" / "files" / "navsplice.coo"); }

// Standard output of the base run up to and including the EGI report: what
// a run shows when it ends in the merge loop, before the final summary (an
// empty line and two lines).
std::string baseStdoutBeforeSummary() {
  std::string out = baseStdout();
  std::size_t end = out.size();
  // Line ends from the last one back: percentage, counts, empty line, report.
  for (int lineEnds = 0; lineEnds < 4; ++lineEnds) end = out.rfind("\r\n", end - 1);
  return out.substr(0, end + 2);
}

// Lines of the base stdout up to and including the one that starts with
// `lastLine`.
std::string baseStdoutThrough(const std::string& lastLine) {
  std::string out = baseStdout();
  std::size_t at = out.find(lastLine);
  return out.substr(0, out.find("\r\n", at) + 2);
}

std::string systemFailureLine(int error, const std::string& operation, int unitNumber) {
  return std::string(std::strerror(error)) + " (" + operation + ", errno=" + std::to_string(error) +
         ", unit=" + std::to_string(unitNumber) + ").\r\n";
}

// The system-failure line for `error` and `unitNumber`, whatever the name
// of the failed operation (one lower-case word).
bool isSystemFailureLine(const std::string& line, int error, int unitNumber) {
  const std::string front = std::string(std::strerror(error)) + " (";
  const std::string back =
      ", errno=" + std::to_string(error) + ", unit=" + std::to_string(unitNumber) + ").\r\n";
  if (line.size() <= front.size() + back.size()) return false;
  if (line.compare(0, front.size(), front) != 0) return false;
  if (line.compare(line.size() - back.size(), back.size(), back) != 0) return false;
  const std::string operation = line.substr(front.size(), line.size() - front.size() - back.size());
  return std::all_of(operation.begin(), operation.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool endsWithWholeLine(const std::string& text) {
  return text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

// Polls `ready` every millisecond; false when it did not become true within
// the limit (a safety net against a hanging run, never an expectation).
bool waitUntil(const std::function<bool()>& ready, int limitSeconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The scheduler state of a process ('R', 'S', ...), or 0 when it is gone.
char processState(pid_t pid) {
  std::string stat;
  try {
    stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return 0;
  }
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

void writeAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// ---------------------------------------------------------------------------
// Output files that cannot be written.

TEST(OutputFailure, MergedOutputOnFullDiskEndsWithSystemFailure) {
  Sandbox sandbox;
  copyTree(baseCase() / "files", sandbox.work());
  fs::create_symlink("/dev/full", sandbox.work() / "navsplice.coo");

  std::string out, err;
  Ending ending = runWithInput(sandbox, baseCase() / "stdin", out, err);

  EXPECT_EQ("12", ending.text());
  EXPECT_EQ(visible(systemFailureLine(ENOSPC, "write", 20)), visible(err));
  // When the first line reaches the device depends on buffering: at the end
  // of the run (after the summary) or at the first line of the merge.
  if (out != baseStdout()) {
    EXPECT_EQ(visible(baseStdoutBeforeSummary()), visible(out));
  }
  EXPECT_EQ(visible(baseDifference()), visible(readFile(sandbox.work() / "navsplice.dif")));
  EXPECT_TRUE(fs::is_symlink(sandbox.work() / "navsplice.coo"));
  EXPECT_EQ("egi.txt\nnavsplice.coo\nnavsplice.dif\noxts.txt\n", sandbox.listing());
}

TEST(OutputFailure, MergedOutputNamingADirectoryFailsAtItsFirstLine) {
  Sandbox sandbox;
  copyTree(baseCase() / "files", sandbox.work());
  fs::create_directory(sandbox.work() / "navsplice.coo");

  std::string out, err;
  Ending ending = runWithInput(sandbox, baseCase() / "stdin", out, err);

  EXPECT_EQ("12", ending.text());
  // The name of the failed operation is the program's own; the description
  // and the numbers are fixed.
  EXPECT_TRUE(isSystemFailureLine(err, EISDIR, 20)) << visible(err);
  // The directory is opened at the first merged line, so no summary.
  EXPECT_EQ(visible(baseStdoutBeforeSummary()), visible(out));
  EXPECT_EQ(visible(baseDifference()), visible(readFile(sandbox.work() / "navsplice.dif")));
  EXPECT_TRUE(fs::is_directory(sandbox.work() / "navsplice.coo"));
  EXPECT_EQ("egi.txt\nnavsplice.coo\nnavsplice.dif\noxts.txt\n", sandbox.listing());
}

// ---------------------------------------------------------------------------
// A console reader that closes standard output early.

TEST(ConsoleFailure, ClosedStandardOutputEndsWithSystemFailureNotWithSigpipe) {
  Sandbox sandbox;
  copyTree(baseCase() / "files", sandbox.work());
  const std::string oldMerged(600, 'x');
  writeFile(sandbox.work() / "navsplice.coo", oldMerged + "\r\n");
  writeFile(sandbox.capture("stderr"), "");

  Pipe input, output;
  int errorFd = ::open(sandbox.capture("stderr").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(errorFd, 0);
  ::signal(SIGPIPE, SIG_IGN);  // this process writes to the program's input
  RunningProgram program = startProgram(sandbox.work(), input.read, output.write, errorFd);
  ::close(errorFd);
  input.closeRead();
  output.closeWrite();

  // Once the program waits for its control input, whatever it has shown so
  // far is in the pipe: read it, then go away.
  ASSERT_TRUE(waitUntil([&] { return processState(program.pid()) == 'S'; }));
  ASSERT_EQ(0, ::fcntl(output.read, F_SETFL, O_NONBLOCK));
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = ::read(output.read, buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(seen.empty() || seen == "- TRAJMELD -") << visible(seen);
  output.closeRead();
  writeAllTo(input.write, readFile(baseCase() / "stdin"));
  input.closeWrite();

  Ending ending = waitForEnd(program);
  const std::string err = readFile(sandbox.capture("stderr"));
  EXPECT_EQ("12", ending.text());
  EXPECT_EQ(visible(systemFailureLine(EPIPE, "write", 6)), visible(err));

  // When the closed console is noticed depends on buffering: before the
  // output files are connected, or at the end of the run after both are
  // complete. Either way no former byte remains behind what was written.
  const std::string merged = readFile(sandbox.work() / "navsplice.coo");
  if (fs::exists(sandbox.work() / "navsplice.dif")) {
    EXPECT_EQ(visible(baseMerged()), visible(merged));
    EXPECT_EQ(visible(baseDifference()), visible(readFile(sandbox.work() / "navsplice.dif")));
  } else {
    EXPECT_EQ(oldMerged + "\r\n", merged);
  }
}

// ---------------------------------------------------------------------------
// Standard output and standard error on one console (a pseudo-terminal in
// raw mode, so that the bytes arrive unchanged): a stop text first ends the
// open report line, and the end of the run adds no second line end.

TEST(SharedConsole, StopTextFirstEndsTheOpenReportLine) {
  Sandbox sandbox;
  const fs::path stopCase = casesRoot() / "oxts_time_inversion_stops";
  copyTree(stopCase / "files", sandbox.work());

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  int console = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(console, 0);
  termios mode{};
  ASSERT_EQ(0, ::tcgetattr(console, &mode));
  ::cfmakeraw(&mode);
  ASSERT_EQ(0, ::tcsetattr(console, TCSANOW, &mode));

  int in = ::open((stopCase / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
  RunningProgram program = startProgram(sandbox.work(), in, console, console);
  ::close(in);
  ::close(console);
  const std::string shown = readAll(master);  // ends when the program has closed the console
  ::close(master);
  Ending ending = waitForEnd(program);

  EXPECT_EQ("1", ending.text());
  EXPECT_EQ(visible(readFile(stopCase / "expect" / "stdout") + readFile(stopCase / "expect" / "stderr")),
            visible(shown));
}

// ---------------------------------------------------------------------------
// SIGINT and SIGTERM end the run by that signal, with its output completed.

class EndingSignal : public ::testing::TestWithParam<int> {};

// The EGI file is a FIFO fed by the test: the run matches two records,
// writes their difference lines and then waits for more input when the
// signal arrives.
TEST_P(EndingSignal, DuringEgiPhaseCutsDifferenceFileAfterWrittenLines) {
  const int signalNumber = GetParam();
  Sandbox sandbox;
  copyTree(baseCase() / "files", sandbox.work());
  const std::string egiLines = readFile(sandbox.work() / "egi.txt");
  fs::remove(sandbox.work() / "egi.txt");
  ASSERT_EQ(0, ::mkfifo((sandbox.work() / "egi.txt").c_str(), 0644));
  std::string oldDifference;
  for (int i = 0; i < 6; ++i) oldDifference += std::string(90, 'd') + "\r\n";
  writeFile(sandbox.work() / "navsplice.dif", oldDifference);
  writeFile(sandbox.work() / "navsplice.coo", "old merged line\r\n");

  int in = ::open((baseCase() / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(sandbox.capture("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(sandbox.capture("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  RunningProgram program = startProgram(sandbox.work(), in, out, err);
  ::close(in);
  ::close(out);
  ::close(err);

  // The EGI file is opened after the OXTS phase.
  int fifo = -1;
  ASSERT_TRUE(waitUntil([&] {
    fifo = ::open((sandbox.work() / "egi.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fifo >= 0 || processState(program.pid()) == 'Z';
  }));
  ASSERT_GE(fifo, 0) << "the program ended before reading its EGI file";

  // The file's first record and the next two (both matched).
  std::size_t end = 0;
  for (int line = 0; line < 3; ++line) end = egiLines.find('\n', end) + 1;
  writeAllTo(fifo, egiLines.substr(0, end));
  // Wait until everything was read and the program waits for more.
  ASSERT_TRUE(waitUntil([&] {
    int pending = -1;
    return ::ioctl(fifo, FIONREAD, &pending) == 0 && pending == 0 && processState(program.pid()) == 'S';
  }));
  ASSERT_TRUE(program.signal(signalNumber));
  Ending ending = waitForEnd(program);
  ::close(fifo);

  EXPECT_EQ("signal " + std::to_string(signalNumber), ending.text());
  const std::string difference = baseDifference();
  const std::string twoLines = difference.substr(0, difference.find("\r\n", difference.find("\r\n") + 2) + 2);
  EXPECT_EQ(visible(twoLines), visible(readFile(sandbox.work() / "navsplice.dif")));
  EXPECT_EQ("old merged line\r\n", readFile(sandbox.work() / "navsplice.coo"));
  EXPECT_EQ(visible(baseStdoutThrough("- Reading EGI data")),
            visible(readFile(sandbox.capture("stdout"))));
  EXPECT_TRUE(endsWithWholeLine(readFile(sandbox.capture("stderr"))));
  EXPECT_EQ("egi.txt\nnavsplice.coo\nnavsplice.dif\noxts.txt\n", sandbox.listing());
}

// The run waits for its control input when the signal arrives: nothing is
// connected yet.
TEST_P(EndingSignal, WhileWaitingForControlInputCreatesNoFile) {
  const int signalNumber = GetParam();
  Sandbox sandbox;
  copyTree(baseCase() / "files", sandbox.work());

  Pipe input, output;
  int err = ::open(sandbox.capture("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  RunningProgram program = startProgram(sandbox.work(), input.read, output.write, err);
  ::close(err);
  input.closeRead();
  output.closeWrite();

  writeAllTo(input.write, "egi.txt\n");
  ASSERT_TRUE(waitUntil([&] {
    int pending = -1;
    return ::ioctl(input.write, FIONREAD, &pending) == 0 && pending == 0 &&
           processState(program.pid()) == 'S';
  }));
  ASSERT_TRUE(program.signal(signalNumber));
  const std::string out = readAll(output.read);
  Ending ending = waitForEnd(program);

  EXPECT_EQ("signal " + std::to_string(signalNumber), ending.text());
  EXPECT_EQ(visible("- TRAJMELD -\r\n"), visible(out));
  EXPECT_TRUE(endsWithWholeLine(readFile(sandbox.capture("stderr"))));
  EXPECT_EQ("egi.txt\noxts.txt\n", sandbox.listing());
}

std::string signalName(const ::testing::TestParamInfo<int>& signalInfo) {
  return signalInfo.param == SIGINT ? "SIGINT" : "SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGINT, SIGTERM), signalName);

}  // namespace
}  // namespace navsplice_e2e
