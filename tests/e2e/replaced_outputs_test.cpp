// The command-line form's outputs are replaced whole: a run that does not end
// well (a bad record, a signal, a full disk) leaves the former files
// byte-identical and no temporary file behind. In both forms an output that
// is an input file is refused before anything is written.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

fs::path examplesRoot() { return fs::path(NAVSPLICE_CASES) / ".." / ".." / ".." / "examples"; }

const std::vector<std::string> kParameters{"--gap-threshold", "0.5", "--time-constant", "100"};

// Every file of a folder with its bytes, names sorted.
std::map<std::string, std::string> folderContent(const fs::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    content[name] = entry.is_symlink()      ? "-> " + fs::read_symlink(entry.path()).string()
                    : entry.is_regular_file() ? readFile(entry.path())
                                              : "<other>";
  }
  return content;
}

std::vector<std::string> withOutputs(std::vector<std::string> arguments, const std::string& oxts,
                                     const std::string& egi, const std::string& outputDir) {
  arguments.insert(arguments.end(), {"--oxts", oxts, "--egi", egi, "--output-dir", outputDir});
  arguments.insert(arguments.end(), kParameters.begin(), kParameters.end());
  return arguments;
}

// A sandbox holding the example pair, and "out" holding the outputs of a
// first run with every format of the command-line form.
class FormerOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(examplesRoot() / "oxts.txt", sandbox_.work() / "oxts.txt");
    fs::copy_file(examplesRoot() / "egi.txt", sandbox_.work() / "egi.txt");
    fs::create_directory(out());
    std::string stdoutText, stderrText;
    const Ending first = runWithArguments(
        sandbox_, withOutputs({}, "oxts.txt", "egi.txt", "out"), stdoutText, stderrText);
    ASSERT_EQ("0", first.text()) << stderrText;
    former_ = folderContent(out());
    ASSERT_TRUE(former_.count("navsplice.coo") && former_.count("navsplice.run.json"));
  }

  fs::path out() const { return sandbox_.work() / "out"; }
  void expectFormerOutputs() const {
    const auto now = folderContent(out());
    EXPECT_EQ(former_.size(), now.size()) << "files were added or removed";
    for (const auto& [name, bytes] : former_) {
      const auto it = now.find(name);
      ASSERT_NE(it, now.end()) << name << " is gone";
      EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
  }

  Sandbox sandbox_;
  std::map<std::string, std::string> former_;
};

TEST_F(FormerOutputs, StayWhenALateEgiRecordIsBad) {
  std::string egi = readFile(sandbox_.work() / "egi.txt");
  const std::size_t late = egi.rfind('\n', egi.size() - 200);
  egi.insert(late + 1, "16.55 1 2 x 4 5 6 7\n");
  writeFile(sandbox_.work() / "bad-egi.txt", egi);
  std::string stdoutText, stderrText;
  const Ending ending = runWithArguments(
      sandbox_, withOutputs({}, "oxts.txt", "bad-egi.txt", "out"), stdoutText, stderrText);
  EXPECT_NE("0", ending.text());
  EXPECT_FALSE(stderrText.empty());
  expectFormerOutputs();
}

TEST_F(FormerOutputs, StayWhenTheRunStops) {
  // The EGI track ends before the OXTS track starts: too few EGI records.
  writeFile(sandbox_.work() / "early-egi.txt", "1.0 1 2 3 4 5 6 7\n1.1 1 2 3 4 5 6 7\n");
  std::string stdoutText, stderrText;
  const Ending ending = runWithArguments(
      sandbox_, withOutputs({}, "oxts.txt", "early-egi.txt", "out"), stdoutText, stderrText);
  EXPECT_EQ("1", ending.text());
  expectFormerOutputs();
}

// An output name taken by a folder cannot be replaced: the run ends before
// the merge, naming it, and every former output stays (no new merged track
// beside the old files).
TEST_F(FormerOutputs, StayWhenAnOutputNameIsAFolder) {
  fs::remove(out() / "navsplice.dif");
  fs::create_directory(out() / "navsplice.dif");
  former_ = folderContent(out());
  std::string stdoutText, stderrText;
  // Another height column: every new output would differ from the former.
  const Ending ending =
      runWithArguments(sandbox_, withOutputs({"--height-column", "8"}, "oxts.txt", "egi.txt", "out"),
                       stdoutText, stderrText);
  EXPECT_EQ("12", ending.text());
  EXPECT_EQ(stdoutText.find("- Reading OXTS data"), std::string::npos) << "the merge ran";
  EXPECT_NE(stderrText.find("out/navsplice.dif"), std::string::npos) << stderrText;
  expectFormerOutputs();
}

// The environment that makes the Nth close of an output in `folder` fail
// with EDQUOT (tests/support/failing_close.cpp), as a network file system
// reports a quota exceeded only when the file is closed.
std::vector<std::string> failingClose(const fs::path& folder, std::size_t nth) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The preloaded close comes before the sanitizer's runtime.
  return {std::string("LD_PRELOAD=") + NAVSPLICE_FAILING_CLOSE,
          "NAVSPLICE_FAIL_CLOSE_IN=" + fs::canonical(folder).string(),
          "NAVSPLICE_FAIL_CLOSE_AT=" + std::to_string(nth),
          "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
              (asan != nullptr && *asan != '\0' ? ":" : "") + "verify_asan_link_order=0"};
}

// Every output written, then the close of one of them fails, the last one
// too: the run ends with status 12 naming that file, and every former output
// stays as it was (none of the new ones was put in place), with no
// temporary file left.
TEST_F(FormerOutputs, StayWhenTheCloseOfAnyOutputFails) {
  const std::vector<std::string> closedInOrder{"navsplice.coo", "navsplice.dif",
                                               "navsplice.gaps.csv", "navsplice.run.json"};
  ASSERT_EQ(closedInOrder.size(), former_.size());
  for (std::size_t k = 1; k <= closedInOrder.size(); ++k) {
    SCOPED_TRACE("the close of " + closedInOrder[k - 1] + " fails");
    std::string stdoutText, stderrText;
    // Another height column: every new output would differ from the former.
    const Ending ending = runWithArguments(
        sandbox_, withOutputs({"--height-column", "8"}, "oxts.txt", "egi.txt", "out"), stdoutText,
        stderrText, failingClose(out(), k));
    EXPECT_EQ("12", ending.text()) << stderrText;
    EXPECT_EQ(std::string(std::strerror(EDQUOT)) + " (close, errno=" + std::to_string(EDQUOT) +
                  ", unit=" + std::to_string(k < 4 ? 19 + k : 99) + ").\r\n" +
                  "navsplice: out/" + closedInOrder[k - 1] + ": cannot write: " +
                  std::strerror(EDQUOT) + "\n",
              stderrText);
    expectFormerOutputs();
  }
}

// A signal at some moment of a run on a large pair: the process ends by the
// signal with the former outputs in place, or, when the run was done before
// the signal came, with status 0 and every output new and whole.
TEST_F(FormerOutputs, StayWhenASignalEndsTheRun) {
  std::string oxts, egi = "9.9 47 8 400 0 0 10 401\n";
  char line[160];
  for (int k = 0; k < 240000; ++k) {
    const double t = 10.0 + k / 360000.0;  // 100 Hz
    std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.3f 1.5 -2.25 %.3f\n", t, 47 + k * 1e-7,
                  8 + k * 1e-7, 400.0 + k * 1e-4, (k % 3600) / 10.0);
    oxts += line;
    if (k % 10 == 0 && (k / 3000) % 4 != 3) {
      std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.3f 1.5 -2.25 %.3f 401\n", t,
                    47 + k * 1e-7, 8 + k * 1e-7, 400.0 + k * 1e-4, (k % 3600) / 10.0);
      egi += line;
    }
  }
  writeFile(sandbox_.work() / "big-oxts.txt", oxts);
  writeFile(sandbox_.work() / "big-egi.txt", egi);
  int endedBySignal = 0;
  for (int delayMs : {5, 20, 40, 80, 160, 400}) {
    SCOPED_TRACE("signal after " + std::to_string(delayMs) + " ms");
    RunningProgram program = startWithArguments(
        sandbox_, withOutputs({}, "big-oxts.txt", "big-egi.txt", "out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    program.signal(SIGINT);
    const Ending ending = waitForEnd(program);
    if (ending.text() == "signal " + std::to_string(SIGINT)) {
      ++endedBySignal;
      expectFormerOutputs();
    } else {
      ASSERT_EQ("0", ending.text());
      const auto now = folderContent(out());
      EXPECT_EQ(former_.size(), now.size()) << "a temporary file was left";
      const std::string& coo = now.at("navsplice.coo");
      EXPECT_TRUE(coo.size() > 10 * readFile(examplesRoot() / "egi.txt").size() &&
                  coo.ends_with("  0\r\n"))
          << "navsplice.coo is not the big pair's";
      former_ = now;
    }
  }
  // The earliest signals come while the pair is read or merged.
  EXPECT_GT(endedBySignal, 0);
}

// A small file system of its own for the outputs; skipped where mounting one
// is not allowed.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The outputs of the example take about 0.4 MB: on a file system of 300 kB
// the former outputs (those of a smaller pair) fit and the new ones do not.
TEST(ReplacedOutputs, AFullDiskLeavesTheFormerOutputs) {
  Sandbox sandbox;
  SmallFileSystem small(sandbox.work() / "out", "300k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const std::string oxts = readFile(examplesRoot() / "oxts.txt");
  const std::string egi = readFile(examplesRoot() / "egi.txt");
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  writeFile(sandbox.work() / "short-oxts.txt", oxts.substr(0, oxts.find('\n', 20000) + 1));
  std::string out, err;
  ASSERT_EQ("0", runWithArguments(sandbox, withOutputs({}, "short-oxts.txt", "egi.txt", "out"),
                                   out, err)
                     .text())
      << err;
  const auto former = folderContent(sandbox.work() / "out");
  const Ending ending =
      runWithArguments(sandbox, withOutputs({}, "oxts.txt", "egi.txt", "out"), out, err);
  EXPECT_EQ("12", ending.text());
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  EXPECT_NE(err.find("navsplice: out/navsplice."), std::string::npos) << "no file named: " << err;
  EXPECT_TRUE(folderContent(sandbox.work() / "out") == former)
      << "the former outputs changed or a temporary file was left";
}

// --output-name up to the longest whose files fit a file name (NAME_MAX,
// 255 bytes, with the longest suffix of the formats asked for) writes every
// file, although the hidden temporary names are longer than NAME.SUFFIX
// would make them; one byte more is refused naming the file, with nothing
// made.
struct LongNameCase {
  std::vector<std::string> formats;
  std::vector<std::string> suffixes;  // the longest last
  int unitOfLongest;
};

TEST(ReplacedOutputs, TheLongestOutputNameThatFitsIsWritten) {
  const std::vector<LongNameCase> cases{
      {{}, {".coo", ".dif", ".run.json", ".gaps.csv"}, 22},
      {{"--format", "csv"}, {".csv", ".gaps.csv", ".run.json", ".differences.csv"}, 21},
  };
  for (const LongNameCase& c : cases) {
    const std::size_t longest = NAME_MAX - c.suffixes.back().size();
    for (const std::size_t length : {longest, longest + 1}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, suffix " + c.suffixes.back());
      Sandbox sandbox;
      fs::copy_file(examplesRoot() / "oxts.txt", sandbox.work() / "oxts.txt");
      fs::copy_file(examplesRoot() / "egi.txt", sandbox.work() / "egi.txt");
      fs::create_directory(sandbox.work() / "out");
      std::vector<std::string> options = c.formats;
      const std::string name(length, 'n');
      options.insert(options.end(), {"--output-name", name});
      std::string out, err;
      const Ending ending =
          runWithArguments(sandbox, withOutputs(options, "oxts.txt", "egi.txt", "out"), out, err);
      std::set<std::string> expected;
      if (length == longest) {
        EXPECT_EQ("0", ending.text()) << err;
        EXPECT_EQ("", err);
        for (const std::string& suffix : c.suffixes) expected.insert(name + suffix);
      } else {
        EXPECT_EQ("12", ending.text());
        EXPECT_EQ("File name too long (open, errno=" + std::to_string(ENAMETOOLONG) +
                      ", unit=" + std::to_string(c.unitOfLongest) + ").\r\nnavsplice: out/" +
                      name + c.suffixes.back() + ": cannot write: File name too long\n",
                  err);
      }
      EXPECT_EQ(expected, navsplice::testsupport::namesIn(sandbox.work() / "out"));
    }
  }
}

// An output name that is a symbolic link: the link is replaced by the new
// file, and the file it pointed to is left alone.
TEST(ReplacedOutputs, AnOutputThatIsALinkIsReplacedNotFollowed) {
  Sandbox sandbox;
  fs::copy_file(examplesRoot() / "oxts.txt", sandbox.work() / "oxts.txt");
  fs::copy_file(examplesRoot() / "egi.txt", sandbox.work() / "egi.txt");
  writeFile(sandbox.work() / "precious.txt", "keep me\n");
  fs::create_symlink("precious.txt", sandbox.work() / "navsplice.coo");
  std::string out, err;
  ASSERT_EQ("0", runWithArguments(sandbox, withOutputs({}, "oxts.txt", "egi.txt", "."), out, err)
                     .text())
      << err;
  EXPECT_EQ("keep me\n", readFile(sandbox.work() / "precious.txt"));
  EXPECT_FALSE(fs::is_symlink(sandbox.work() / "navsplice.coo"));
  EXPECT_EQ(readFile(sandbox.work() / "navsplice.coo").size() % 75, 0u);
}

// An output that is an input file, by its own name, through a hard link or
// a symbolic link: refused with status 2 before anything is written, in
// both forms; the input keeps its bytes.
struct SameFileCase {
  const char* name;
  void (*place)(const fs::path& input, const fs::path& output);
};

const SameFileCase kSameFileCases[] = {
    {"the same name", [](const fs::path& input, const fs::path& output) {
       fs::rename(input, output);
     }},
    {"a hard link", [](const fs::path& input, const fs::path& output) {
       fs::create_hard_link(input, output);
     }},
    {"a symbolic link", [](const fs::path& input, const fs::path& output) {
       fs::create_symlink(input.filename(), output);
     }},
};

TEST(SameFile, AnOutputThatIsAnInputIsRefusedInBothForms) {
  const std::string oxts = readFile(examplesRoot() / "oxts.txt");
  const std::string egi = readFile(examplesRoot() / "egi.txt");
  for (const SameFileCase& c : kSameFileCases) {
    for (const bool designed : {true, false}) {
      for (const char* output : {"navsplice.coo", "navsplice.dif"}) {
        for (const bool oxtsInput : {true, false}) {
          SCOPED_TRACE(std::string(c.name) + (designed ? ", control input" : ", options") + ", " +
                       output + " is the " + (oxtsInput ? "OXTS" : "EGI") + " file");
          Sandbox sandbox;
          writeFile(sandbox.work() / "oxts.txt", oxts);
          writeFile(sandbox.work() / "egi.txt", egi);
          const fs::path input = sandbox.work() / (oxtsInput ? "oxts.txt" : "egi.txt");
          c.place(input, sandbox.work() / output);
          const std::string inputName = fs::exists(input) ? input.filename().string() : output;
          const std::string oxtsName = oxtsInput ? inputName : "oxts.txt";
          const std::string egiName = oxtsInput ? "egi.txt" : inputName;
          std::string out, err;
          const Ending ending =
              designed ? runWithInputBytes(sandbox, egiName + "\n" + oxtsName + "\n0 0 T 0.5 100.\n",
                                           out, err)
                       : runWithArguments(sandbox, withOutputs({}, oxtsName, egiName, "."), out, err);
          EXPECT_EQ("2", ending.text());
          EXPECT_NE(err.find("is the " + std::string(oxtsInput ? "OXTS" : "EGI") + " input"),
                    std::string::npos)
              << err;
          EXPECT_TRUE(readFile(sandbox.work() / inputName) == (oxtsInput ? oxts : egi));
          const std::string other =
              std::string(output) == "navsplice.coo" ? "navsplice.dif" : "navsplice.coo";
          EXPECT_FALSE(fs::exists(sandbox.work() / other)) << other << " was made";
        }
      }
    }
  }
}

// The same file given as both tracks (a CSV file passes as either) is
// refused from options, whatever names it, before any output is made.
TEST(SameFile, OneFileForBothTracksIsRefusedFromOptions) {
  const std::string egi = "time,lat,lon,height,roll,pitch,heading,height2\n"
                          "12.0,1,2,3,4,5,6,7\n12.0001,1,2,3,4,5,6,7\n12.0002,1,2,3,4,5,6,7\n";
  for (const SameFileCase& c : kSameFileCases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    writeFile(sandbox.work() / "egi.csv", egi);
    c.place(sandbox.work() / "egi.csv", sandbox.work() / "other.csv");
    const std::string egiName = fs::exists(sandbox.work() / "egi.csv") ? "egi.csv" : "other.csv";
    std::string out, err;
    const Ending ending = runWithArguments(
        sandbox, withOutputs({}, "other.csv", egiName, "."), out, err);
    EXPECT_EQ("2", ending.text());
    EXPECT_EQ("navsplice: the OXTS input other.csv and the EGI input " + egiName +
                  " are the same file: nothing was written\n",
              err);
    EXPECT_FALSE(fs::exists(sandbox.work() / "navsplice.coo"));
  }
}

std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// NAME.run.json: valid JSON (read back by Python's json module) naming the
// inputs with the SHA-256 sha256sum gives, the parameters, the report
// figures, the gaps and the files put in place, the record itself last.
TEST(RunRecord, NamesTheInputsTheFiguresAndTheFilesWritten) {
  Sandbox sandbox;
  fs::copy_file(examplesRoot() / "oxts.txt", sandbox.work() / "oxts.txt");
  fs::copy_file(examplesRoot() / "egi.txt", sandbox.work() / "egi.txt");
  fs::create_directory(sandbox.work() / "out");
  std::string out, err;
  ASSERT_EQ("0", runWithArguments(sandbox,
                                  withOutputs({"--output-name", "line7"}, "oxts.txt", "egi.txt", "out"),
                                  out, err)
                     .text())
      << err;
  const fs::path record = sandbox.work() / "out" / "line7.run.json";
  const std::string summary = commandOutput(
      "cd '" + sandbox.work().string() + "' && /usr/bin/python3 -c '"
      "import json; r = json.load(open(\"out/line7.run.json\")); "
      "print(r[\"inputs\"][\"oxts\"][\"sha256\"], r[\"inputs\"][\"oxts\"][\"size\"]); "
      "print(r[\"inputs\"][\"egi\"][\"sha256\"], r[\"inputs\"][\"egi\"][\"size\"]); "
      "print(r[\"parameters\"][\"gap_threshold_s\"], r[\"parameters\"][\"time_constant_samples\"]); "
      "print(r[\"report\"][\"egi_records_written\"], r[\"report\"][\"draped_samples\"], len(r[\"gaps\"])); "
      "print(r[\"exit_status\"], \" \".join(r[\"files_written\"]))'");
  const auto hashOf = [&](const char* name) {
    return commandOutput("sha256sum '" + (sandbox.work() / name).string() + "'").substr(0, 64);
  };
  const std::string expected =
      hashOf("oxts.txt") + " " + std::to_string(fs::file_size(sandbox.work() / "oxts.txt")) + "\n" +
      hashOf("egi.txt") + " " + std::to_string(fs::file_size(sandbox.work() / "egi.txt")) + "\n" +
      "0.5 100\n2547 458 7\n0 out/line7.coo out/line7.dif out/line7.gaps.csv out/line7.run.json\n";
  EXPECT_EQ(expected, summary);
}

}  // namespace
}  // namespace navsplice_e2e
