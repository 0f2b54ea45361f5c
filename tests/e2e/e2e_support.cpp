#include "e2e_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace navsplice_e2e {

fs::path casesRoot() { return fs::path(NAVSPLICE_CASES); }

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(casesRoot(), ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "<CR>";
    } else if (c == '\n') {
      text += "<LF>\n";
    } else if (c == '\t') {
      text += "<TAB>";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

Sandbox::Sandbox() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/navsplice-e2e-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
  work_ = root_ / "work";
  capture_ = root_ / "capture";
  fs::create_directory(work_);
  fs::create_directory(capture_);
}

Sandbox::~Sandbox() {
  if (std::getenv("NAVSPLICE_E2E_KEEP") != nullptr) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string Sandbox::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

void copyTree(const fs::path& from, const fs::path& to) {
  if (!fs::exists(from)) return;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string Ending::text() const {
  if (timedOut) return "timed out";
  if (exited) return std::to_string(code);
  return "signal " + std::to_string(signal);
}

pid_t startProgram(const fs::path& workDir, int inputFd, int outputFd, int errorFd) {
  const std::string binary = NAVSPLICE_BINARY;
  const std::string dir = workDir.string();
  const std::string tmp = "TMP=" + dir;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;

  // Child: only async-signal-safe calls from here on.
  for (int s : {SIGPIPE, SIGINT, SIGTERM}) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  // Move the descriptors out of the way first so that dup2 cannot clobber
  // one that is still to be placed.
  int in = ::fcntl(inputFd, F_DUPFD_CLOEXEC, 10);
  int out = ::fcntl(outputFd, F_DUPFD_CLOEXEC, 10);
  int err = ::fcntl(errorFd, F_DUPFD_CLOEXEC, 10);
  if (in < 0 || out < 0 || err < 0) ::_exit(126);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  ::putenv(const_cast<char*>(tmp.c_str()));
  char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  ::execv(binary.c_str(), argv);
  ::_exit(127);
}

Ending waitForEnd(pid_t pid, int limitSeconds) {
  Ending ending;
  const long limitSteps = static_cast<long>(limitSeconds) * 100;
  for (long step = 0;; ++step) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, step < limitSteps ? WNOHANG : 0);
    if (r == pid) {
      if (WIFEXITED(status)) {
        ending.exited = true;
        ending.code = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
      }
      return ending;
    }
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (step == limitSteps - 1) {
      ::kill(pid, SIGKILL);
      ending.timedOut = true;
    }
    if (!ending.timedOut) {
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

namespace {

int openOrThrow(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

}  // namespace

Ending runWithInput(const Sandbox& sandbox, const fs::path& stdinFile, std::string& out,
                    std::string& err) {
  int in = openOrThrow(stdinFile, O_RDONLY);
  int o = openOrThrow(sandbox.capture("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
  int e = openOrThrow(sandbox.capture("stderr"), O_WRONLY | O_CREAT | O_TRUNC);
  pid_t pid = startProgram(sandbox.work(), in, o, e);
  ::close(in);
  ::close(o);
  ::close(e);
  Ending ending = waitForEnd(pid);
  out = readFile(sandbox.capture("stdout"));
  err = readFile(sandbox.capture("stderr"));
  return ending;
}

Ending runWithInputBytes(const Sandbox& sandbox, const std::string& input, std::string& out,
                         std::string& err) {
  writeFile(sandbox.capture("stdin"), input);
  return runWithInput(sandbox, sandbox.capture("stdin"), out, err);
}

}  // namespace navsplice_e2e
