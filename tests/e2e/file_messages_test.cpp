// End-to-end tests of the lines that name files: in the command-line form
// every diagnostic that names a track file's or an output file's unit is
// followed by a line naming its path in plain words (and the line, where
// the reading knows it), the designed text unchanged; the
// standard-input form keeps its bytes, and says once, when its input is a
// terminal, where it reads the control input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

// OXTS records hold a time and six values, EGI records a time and seven. The OXTS times 12.0000 to
// 12.0002 enclose the EGI times 12.00005 to 12.00015.
const std::string kOxts = "12.0000 1 2 3 4 5 6\n12.0001 1 2 3 4 5 6\n12.0002 1 2 3 4 5 6\n";
const std::string kEgi = "12.00005 1 2 3 4 5 6 7\n12.0001 1 2 3 4 5 6 7\n12.00015 1 2 3 4 5 6 7\n";

struct FileCase {
  std::string name;
  std::vector<std::string> arguments;  // besides the numbers
  std::string designedErr;             // what the standard-input form writes (CR LF ends)
  std::string fileLine;
  // Kept as text because it is compared with the ending's text(), not with a number.
  std::string status;
};

TEST(FileMessages, EveryUnitDiagnosticIsFollowedByTheFileInPlainWords) {
  const std::vector<FileCase> cases{
      {"missing EGI file",
       {"--egi", "nope.txt", "--oxts", "oxts.txt"},
       "The value of the STATUS specifier in an OPEN statement does not match the file status "
       "(unit=11).\r\n",
       "navsplice: nope.txt: cannot open: No such file or directory\n", "8"},
      {"OXTS path is a folder",
       {"--egi", "egi.txt", "--oxts", "folder"},
       "An I/O statement cannot be executed for a directory (unit=10).\r\n",
       "navsplice: folder: cannot read: Is a directory\n", "8"},
      {"a header line, read leniently",
       {"--egi", "egi.txt", "--oxts", "header.txt", "--lenient"},
       "Invalid decimal character t was detected (unit=10).\r\n"
       "(the relative position causing an error in a record = 0 )\r\n"
       "time lat\r\n"
       "?\r\n",
       "navsplice: header.txt:1: text where a number is expected\n", "4"},
      // The line counts on from the plain lines read ahead (over several
      // chunks of the file) into those the diagnostic's reader reads, a
      // record over two lines counted as two.
      {"text after a record over two lines, read leniently",
       {"--egi", "egi.txt", "--oxts", "spread.txt", "--lenient"},
       "Invalid decimal character x was detected (unit=10).\r\n"
       "(the relative position causing an error in a record = 4 )\r\n"
       "4 5 x\r\n"
       "    ?\r\n",
       "navsplice: spread.txt:4: text where a number is expected\n", "4"},
      // An output file that cannot be made names its path.
      {"missing output folder",
       {"--egi", "egi.txt", "--oxts", "oxts.txt", "--output-dir", "nowhere"},
       "No such file or directory (open, errno=2, unit=20).\r\n",
       "navsplice: nowhere/navsplice.coo: cannot write: No such file or directory\n", "12"},
      {"an output name taken by a folder",
       {"--egi", "egi.txt", "--oxts", "oxts.txt", "--output-name", "taken"},
       "Is a directory (open, errno=21, unit=21).\r\n",
       "navsplice: taken.dif: cannot write: Is a directory\n", "12"},
      {"text after 40,000 plain lines, read leniently",
       {"--egi", "egi.txt", "--oxts", "long.txt", "--lenient"},
       "Invalid decimal character x was detected (unit=10).\r\n"
       "(the relative position causing an error in a record = 15 )\r\n"
       "12.5 1 2 3 4 5 x\r\n"
       "               ?\r\n",
       "navsplice: long.txt:40001: text where a number is expected\n", "4"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    writeFile(sandbox.work() / "oxts.txt", kOxts);
    writeFile(sandbox.work() / "egi.txt", kEgi);
    writeFile(sandbox.work() / "header.txt", "time lat\n" + kOxts);
    writeFile(sandbox.work() / "spread.txt", kOxts.substr(0, 40) + "12.0002 1 2 3\n4 5 x\n");
    std::string longFile;
    for (int k = 0; k < 40000; ++k) {
      char line[40];
      std::snprintf(line, sizeof line, "%.7f 1 2 3 4 5 6\n", 12 + k * 1e-5);
      longFile += line;
    }
    writeFile(sandbox.work() / "long.txt", longFile + "12.5 1 2 3 4 5 x\n");
    fs::create_directory(sandbox.work() / "folder");
    fs::create_directory(sandbox.work() / "taken.dif");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--gap-threshold", "1", "--time-constant", "2"});
    std::string out, err;
    EXPECT_EQ(c.status, runWithArguments(sandbox, arguments, out, err).text());
    EXPECT_EQ(c.designedErr + c.fileLine, err);
  }
}

TEST(FileMessages, AStandardInputThatIsNoTerminalGetsNoNotice) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", kOxts);
  writeFile(sandbox.work() / "egi.txt", kEgi);
  std::string out, err;
  EXPECT_EQ("0", runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 1 2\n", out, err).text());
  EXPECT_EQ("", err);
}

TEST(FileMessages, ATerminalOnStandardInputIsToldOnceWhereTheControlInputGoes) {
  // O_NOCTTY, here and on the open below, keeps the pseudo-terminal from becoming the test
  // process's controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Both calls must come before the other end is opened, because a locked pair refuses that open.
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", kOxts);
  writeFile(sandbox.work() / "egi.txt", kEgi);
  const int out = ::open(sandbox.capture("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(sandbox.capture("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  RunningProgram program = startProgram(sandbox.work(), terminal, out, err);
  const std::string control = "egi.txt\noxts.txt\n0 0 T 1 2\n";
  // Bytes written to the master reach the program as typed input. Each line ends in a newline,
  // since a terminal in its usual line mode hands over only complete lines. No end of file is
  // sent, so status 0 has to come without one.
  ASSERT_EQ(static_cast<ssize_t>(control.size()), ::write(master, control.data(), control.size()));
  // The wait comes before the closes: closing the master earlier would hang up the program's
  // terminal.
  const Ending ending = waitForEnd(program);
  ::close(out);
  ::close(err);
  ::close(terminal);
  ::close(master);
  EXPECT_EQ("0", ending.text());
  EXPECT_EQ(
      "navsplice: reading the control input from the terminal (the EGI path, the OXTS path, "
      "then \"0 0 T|F GAP_THRESHOLD TIME_CONSTANT\"); 'navsplice --help' shows the command "
      "line\n",
      readFile(sandbox.capture("stderr")));
}

}  // namespace
}  // namespace navsplice_e2e
