// The built program started as a child process, watched until it ends: the
// one runner of the end-to-end tests, the property tests and the whole-run
// fuzzer.
//
// The child starts through posix_spawn (no code of the caller runs in it,
// which keeps it safe in threaded and sanitized callers) with:
//   - the caller's three descriptors as its standard streams,
//   - its own working directory,
//   - the caller's environment with some entries set, or an environment of
//     its own,
//   - SIGINT, SIGTERM and SIGPIPE at their default action and no signal
//     blocked, whatever the caller (a test ignoring SIGPIPE, libFuzzer
//     catching SIGINT) did with them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern "C" char** environ;

namespace navsplice::testsupport {

// How a run ended.
struct Ending {
  bool exited = false;
  int code = -1;          // exit status when exited
  int signal = 0;         // signal number when ended by a signal
  bool timedOut = false;  // killed by the runner at its time limit
  long maxRssKiB = 0;     // peak resident set of the child

  // "0", "12", "signal 15", "timed out".
  std::string text() const {
    if (timedOut) return "timed out";
    if (exited) return std::to_string(code);
    return "signal " + std::to_string(signal);
  }
};

// What the child is and where it runs.
struct ProgramSetup {
  std::string program;            // path of the executable (not searched in PATH)
  std::filesystem::path workDir;  // its working directory
  // "NAME=value" entries: set on top of the caller's environment, or, with
  // `inheritEnvironment` false, the child's whole environment.
  std::vector<std::string> environment;
  bool inheritEnvironment = true;
  std::vector<std::string> arguments;  // after the program's name
};

// Descriptors that become the child's standard input, output and error.
// They stay open in the caller.
struct StandardStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Files that become the child's standard streams: `input` is read, `output`
// and `error` are created or emptied.
struct StreamFiles {
  std::filesystem::path input;
  std::filesystem::path output;
  std::filesystem::path error;
};

namespace detail {

inline std::vector<std::string> childEnvironment(const ProgramSetup& setup) {
  std::vector<std::string> entries;
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  if (setup.inheritEnvironment) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      bool replaced = false;
      for (const std::string& own : setup.environment) replaced = replaced || nameOf(own) == nameOf(entry);
      if (!replaced) entries.emplace_back(entry);
    }
  }
  entries.insert(entries.end(), setup.environment.begin(), setup.environment.end());
  return entries;
}

// A descriptor moved out of the way of 0, 1 and 2, so that placing one
// stream cannot clobber a descriptor still to be placed; closed on exec.
class RaisedDescriptor {
 public:
  explicit RaisedDescriptor(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 10)) {
    if (fd_ < 0) throw std::runtime_error(std::string("bad standard stream: ") + std::strerror(errno));
  }
  ~RaisedDescriptor() { ::close(fd_); }
  RaisedDescriptor(const RaisedDescriptor&) = delete;
  RaisedDescriptor& operator=(const RaisedDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class OpenedFile {
 public:
  OpenedFile(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  }
  ~OpenedFile() { ::close(fd_); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

inline pid_t spawn(const ProgramSetup& setup, StandardStreams streams) {
  const RaisedDescriptor input(streams.input);
  const RaisedDescriptor output(streams.output);
  const RaisedDescriptor error(streams.error);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.fd(), 0);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), 1);
  posix_spawn_file_actions_adddup2(&actions, error.fd(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, setup.workDir.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> environment = childEnvironment(setup);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Made absolute here: a relative path would be looked up from the child's
  // working directory.
  std::string program = std::filesystem::absolute(setup.program).string();
  std::vector<std::string> arguments = setup.arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failure = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    throw std::runtime_error("cannot start " + setup.program + " in " + setup.workDir.string() + ": " +
                             std::strerror(failure));
  }
  return pid;
}

}  // namespace detail

// One run of the program. A child still running when the object goes is
// killed and reaped, so a failed assertion never leaves a process behind.
class RunningProgram {
 public:
  RunningProgram(const ProgramSetup& setup, StandardStreams streams)
      : started_(std::chrono::steady_clock::now()), pid_(detail::spawn(setup, streams)) {}

  RunningProgram(const ProgramSetup& setup, const StreamFiles& files)
      : started_(std::chrono::steady_clock::now()), pid_(spawnOnFiles(setup, files)) {}

  ~RunningProgram() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      reap(0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // True once the child has ended; it is then reaped and wait() returns at once.
  bool ended() {
    if (!ended_) reap(WNOHANG);
    return ended_;
  }

  // Sends a signal to the child; false when it could not be sent.
  bool signal(int signalNumber) { return !ended_ && ::kill(pid_, signalNumber) == 0; }

  // Waits for the end. A child still running `limit` after its start is
  // killed and reported as timed out: a safety net, never an expectation.
  Ending wait(std::chrono::milliseconds limit) {
    const auto deadline = started_ + limit;
    long pauseUs = 50;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        reap(0);
        ending_.timedOut = true;
        break;
      }
      const timespec pause{0, pauseUs * 1000};
      ::nanosleep(&pause, nullptr);
      if (pauseUs < 2000) pauseUs *= 2;
    }
    return ending_;
  }

  double secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

 private:
  // Opens the stream files for the time it takes to start the child.
  static pid_t spawnOnFiles(const ProgramSetup& setup, const StreamFiles& files) {
    const detail::OpenedFile input(files.input, O_RDONLY);
    const detail::OpenedFile output(files.output, O_WRONLY | O_CREAT | O_TRUNC);
    const detail::OpenedFile error(files.error, O_WRONLY | O_CREAT | O_TRUNC);
    return detail::spawn(setup, {input.fd(), output.fd(), error.fd()});
  }

  void reap(int options) {
    int status = 0;
    rusage usage{};
    pid_t done;
    do {
      done = ::wait4(pid_, &status, options, &usage);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return;
    ended_ = true;
    ending_.exited = WIFEXITED(status);
    ending_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ending_.maxRssKiB = usage.ru_maxrss;
  }

  std::chrono::steady_clock::time_point started_;
  pid_t pid_;
  bool ended_ = false;
  Ending ending_;
};

// Runs the program to its end with its standard streams on files.
inline Ending runToEnd(const ProgramSetup& setup, const StreamFiles& files,
                       std::chrono::milliseconds limit) {
  RunningProgram run(setup, files);
  return run.wait(limit);
}

}  // namespace navsplice::testsupport
