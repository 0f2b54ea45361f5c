// End-to-end tests of the command-line form: the same run given by options
// writes the same bytes as given through standard input; help, version and
// every rejected argument end before anything is read or opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "../support/track_pair_model.hpp"
#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

// The ".." parts stay in the path and are resolved when a file is opened, so the folder
// casesRoot() names has to exist.
fs::path examplesRoot() { return casesRoot() / ".." / ".." / ".." / "examples"; }

// One finished run, held as plain strings, so that it can be compared after its sandbox object is
// gone. outputsExist starts as true because the standard input form does not look for its files;
// the options form sets it after the run, and leaves coo and dif empty when there are no outputs.
struct RunResult {
  Ending ending;
  std::string out;
  std::string err;
  std::string coo;
  std::string dif;
  bool outputsExist = true;
};

// The pair of files and the control input as standard input.
RunResult runFromStandardInput(const std::string& oxts, const std::string& egi,
                         const std::string& control) {
  // The sandbox object lasts as long as this call, so everything a test wants to see is read into
  // the result before the return.
  Sandbox sandbox;
  // The names are fixed because the control texts in this file name egi.txt and oxts.txt.
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  RunResult run;
  run.ending = runWithInputBytes(sandbox, control, run.out, run.err);
  run.coo = readFile(sandbox.work() / "navsplice.coo");
  run.dif = readFile(sandbox.work() / "navsplice.dif");
  return run;
}

// The same files given by options; the outputs go to a folder of their own.
RunResult runFromOptions(const std::string& oxts, const std::string& egi,
                   std::vector<std::string> options) {
  // A second sandbox of its own keeps the files of this run apart from those of the run it is
  // compared with.
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  fs::create_directory(sandbox.work() / "out");
  // The list was taken by value, so the caller's own is not changed. The file options go behind
  // the caller's, so a test names just the settings it is about.
  options.insert(options.end(), {"--egi", "egi.txt", "--oxts", "oxts.txt", "--output-dir", "out"});
  RunResult run;
  run.ending = runWithArguments(sandbox, options, run.out, run.err);
  run.outputsExist = fs::exists(sandbox.work() / "out" / "navsplice.coo");
  // The two outputs belong together: one without the other would be a half-finished result,
  // whatever the status.
  EXPECT_EQ(run.outputsExist, fs::exists(sandbox.work() / "out" / "navsplice.dif"));
  if (run.outputsExist) {
    run.coo = readFile(sandbox.work() / "out" / "navsplice.coo");
    run.dif = readFile(sandbox.work() / "out" / "navsplice.dif");
  }
  // With --output-dir given, nothing may turn up in the working folder, where the standard input
  // form puts its files.
  EXPECT_FALSE(fs::exists(sandbox.work() / "navsplice.coo"));
  return run;
}

// The same run in both forms: the same report, messages and status; the
// same files when the run ended well, and none at all from the options
// otherwise (their outputs are put in place only by a run that ended well).
void expectSameRun(const RunResult& fromInput, const RunResult& fromOptions) {
  // The status goes first, since it decides which comparison of the files applies below.
  EXPECT_EQ(fromInput.ending.text(), fromOptions.ending.text());
  EXPECT_EQ(visible(fromInput.out), visible(fromOptions.out));
  EXPECT_EQ(fromInput.err, fromOptions.err) << fromOptions.err;
  // After a stop there is nothing to compare file by file: the options form must have left no
  // outputs, whatever the standard input form holds in coo and dif.
  if (fromInput.ending.text() != "0") {
    EXPECT_FALSE(fromOptions.outputsExist) << "outputs of a run that did not end well";
    return;
  }
  // Comparing inside EXPECT_TRUE keeps a failure to one short line; EXPECT_EQ would print both
  // files in full.
  EXPECT_TRUE(fromInput.coo == fromOptions.coo) << "navsplice.coo differs";
  EXPECT_TRUE(fromInput.dif == fromOptions.dif) << "navsplice.dif differs";
}

// Three pairs of runs on the example files: the settings of control.txt, other settings in the
// --name=value form, and a stop. In the control line "0 0 F 2 0", F goes with --height-column=8,
// the 2 with --gap-threshold and the last 0 with --time-constant; the lines with T go with
// --height-column left out.
TEST(CommandLineRun, TheExampleGivesTheSameBytesAsTheControlInput) {
  const std::string oxts = readFile(examplesRoot() / "oxts.txt");
  const std::string egi = readFile(examplesRoot() / "egi.txt");
  const RunResult fromInput = runFromStandardInput(oxts, egi, readFile(examplesRoot() / "control.txt"));
  // This has to hold before the comparison means anything: two runs that both failed would agree
  // without a single output byte being compared.
  ASSERT_EQ("0", fromInput.ending.text());
  ASSERT_FALSE(fromInput.coo.empty());
  // These values have to stay equal to those in control.txt. The point at the end of "100." is
  // part of the test: a number may end with its decimal point.
  expectSameRun(fromInput, runFromOptions(oxts, egi, {"--gap-threshold", "0.5",
                                                      "--time-constant", "100."}));
  // Column 8 and no smoothing, and a stop (too few EGI points) with status 1.
  expectSameRun(runFromStandardInput(oxts, egi, "egi.txt\noxts.txt\n0 0 F 2 0\n"),
                runFromOptions(oxts, egi, {"--gap-threshold=2", "--time-constant=0",
                                           "--height-column=8"}));
  // Keeps the first two lines with their line ends. For "a\nb\nc\n" the inner find gives 1, the
  // outer one, starting at 2, gives 3, and substr(0, 4) is "a\nb\n". With fewer than two line
  // ends, npos + 1 wraps to 0 and the text is empty.
  const std::string firstEgiLines = egi.substr(0, egi.find('\n', egi.find('\n') + 1) + 1);
  const RunResult stopped = runFromStandardInput(oxts, firstEgiLines, "egi.txt\noxts.txt\n0 0 T 1 1\n");
  EXPECT_EQ("1", stopped.ending.text());
  EXPECT_EQ("*** too few egi pts\r\n", stopped.err);
  // The command-line form says after the stop which file and what it found.
  RunResult stoppedFromOptions =
      runFromOptions(oxts, firstEgiLines, {"--gap-threshold", "1", "--time-constant", "1"});
  // Of the two records the first gives just a starting time, which leaves one inside the span. The
  // designed text ends with CR LF, the added line with LF alone.
  EXPECT_EQ(stopped.err +
                "navsplice: egi.txt: 1 record inside the OXTS time span 16.500000 to 16.583306 "
                "h, where 2 are needed; the file holds 2 records, and its first only gives the "
                "time the first spacing counts from\n",
            stoppedFromOptions.err);
  // The extra line has been checked above; putting the designed text in its place lets
  // expectSameRun compare all the rest without failing on it.
  stoppedFromOptions.err = stopped.err;
  expectSameRun(stopped, stoppedFromOptions);
}

// One pair of files that cannot be merged. The stop text is held without its CR LF, which the test
// adds, while fileLine brings its own line end.
struct TooFewCase {
  const char* name;
  std::string oxts;
  std::string egi;
  std::vector<std::string> options;
  std::string stop;       // the designed stop text
  std::string fileLine;   // and the line that follows it from options
  // False where the options ask for something the control text of this test does not express, such
  // as another time format; the comparison of the two forms is then left out.
  bool sameAsDesigned;    // the run from standard input reads the same
};

// "*** too few oxts pts" and "*** too few egi pts": from options the designed
// text is followed by a line naming the file and what was found in it; from
// standard input nothing follows it. Everything else is the same run.
TEST(CommandLineRun, TooFewPointsIsFollowedByTheFileAndWhatItHolds) {
  // Two records are the least an OXTS track can have, and they make a span of 0.001 h that the EGI
  // times below are set inside or outside of.
  const std::string oxts = "12.0 1 2 3 4 5 6\n12.001 1 2 3 4 5 6\n";
  const std::string span = "inside the OXTS time span 12.000000 to 12.001000 h, where 2 are needed; ";
  // The hint about the time base is expected where no record lies inside the span. With one record
  // inside, the bases evidently agree and the message ends differently.
  const std::string base = " (are the times of both files in one base? see --time-format)\n";
  // The times named are those read, not those in the file: with 11.9, 13.0 and 13.1 the message
  // ends at 13.000000, as reading stops at the first record past the OXTS end. Unix seconds become
  // hours of the day: 12.0 / 3600 is 0.003333 and 12.001 / 3600 rounds to 0.003334. A single EGI
  // record at 12.0005 lies inside the span and still does not count, because the first record
  // gives only a time. Where both files hold one record, the OXTS file is the one reported.
  const std::vector<TooFewCase> cases{
      {"EGI records of another hour", oxts,
       "11.0 1 2 3 4 5 6 7\n11.0005 1 2 3 4 5 6 7\n11.0007 1 2 3 4 5 6 7\n", {},
       "*** too few egi pts",
       "navsplice: egi.txt: no record " + span +
           "the EGI times read run from 11.000000 to 11.000700 h" + base,
       true},
      {"the same, read leniently", oxts,
       "11.0 1 2 3 4 5 6 7\n11.0005 1 2 3 4 5 6 7\n11.0007 1 2 3 4 5 6 7\n", {"--lenient"},
       "*** too few egi pts",
       "navsplice: egi.txt: no record " + span +
           "the EGI times read run from 11.000000 to 11.000700 h" + base,
       true},
      {"EGI records after the OXTS end", oxts,
       "11.9 1 2 3 4 5 6 7\n13.0 1 2 3 4 5 6 7\n13.1 1 2 3 4 5 6 7\n", {},
       "*** too few egi pts",
       "navsplice: egi.txt: no record " + span +
           "the EGI times read run from 11.900000 to 13.000000 h" + base,
       true},
      {"OXTS times taken as Unix seconds", oxts,
       "12.0 1 2 3 4 5 6 7\n12.0005 1 2 3 4 5 6 7\n12.0007 1 2 3 4 5 6 7\n",
       {"--oxts-time-format", "unix"}, "*** too few egi pts",
       "navsplice: egi.txt: no record inside the OXTS time span 0.003333 to 0.003334 h, where "
       "2 are needed; the EGI times read run from 12.000000 to 12.000500 h" + base,
       false},
      {"one EGI record inside, where the file ends", oxts,
       "11.9 1 2 3 4 5 6 7\n12.0005 1 2 3 4 5 6 7\n", {}, "*** too few egi pts",
       "navsplice: egi.txt: 1 record " + span +
           "the file holds 2 records, and its first only gives the time the first spacing "
           "counts from\n",
       true},
      {"an EGI file of one record", oxts, "12.0005 1 2 3 4 5 6 7\n", {}, "*** too few egi pts",
       "navsplice: egi.txt: one record (at 12.000500 h), which only gives the time the first "
       "spacing counts from; 2 more are needed inside the OXTS time span 12.000000 to "
       "12.001000 h\n",
       true},
      {"an OXTS file of one record", "12.0 1 2 3 4 5 6\n", "12.0 1 2 3 4 5 6 7\n", {},
       "*** too few oxts pts",
       "navsplice: oxts.txt: 1 record (at 12.000000 h), where the OXTS track needs 2 or more\n",
       true},
      {"an empty OXTS file", "", "12.0 1 2 3 4 5 6 7\n", {}, "*** too few oxts pts",
       "navsplice: oxts.txt: no record, where the OXTS track needs 2 or more\n", true},
  };
  for (const TooFewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same 1 and 2 stand at the end of the control line below; change them in both places or
    // the two runs differ.
    std::vector<std::string> options{"--gap-threshold", "1", "--time-constant", "2"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    RunResult fromOptions = runFromOptions(c.oxts, c.egi, options);
    EXPECT_EQ("1", fromOptions.ending.text());
    EXPECT_EQ(c.stop + "\r\n" + c.fileLine, fromOptions.err);
    // What follows compares with the standard input form, so it is reached just by the cases that
    // form can express.
    if (!c.sameAsDesigned) continue;
    const RunResult fromInput = runFromStandardInput(c.oxts, c.egi, "egi.txt\noxts.txt\n0 0 T 1 2\n");
    EXPECT_EQ(c.stop + "\r\n", fromInput.err);
    fromOptions.err = fromInput.err;
    expectSameRun(fromInput, fromOptions);
  }
}

// Twelve generated pairs, seeds 700 to 711. The seed feeds both the plan and the pair built from
// it, so the number shown by a failure is enough to build that pair again.
TEST(CommandLineRun, GeneratedPairsGiveTheSameBytesAsTheControlInput) {
  using navsplice_trackpair::decimalText;
  for (std::uint64_t seed = 700; seed < 712; ++seed) {
    navsplice_trackpair::Rng rng(seed);
    const navsplice_trackpair::TrackPair pair =
        navsplice_trackpair::buildPair(navsplice_trackpair::randomPlan(rng), seed);
    const auto& plan = pair.plan;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The options must say what controlText says. The 18 is half of the 36 that stand for one
    // tick, so the threshold falls midway between two whole tick counts: 2 ticks give 90, between
    // 72 and 108.
    expectSameRun(runFromStandardInput(pair.oxtsText, pair.egiText, pair.controlText),
                  runFromOptions(pair.oxtsText, pair.egiText,
                                 {"--gap-threshold", decimalText(plan.thresholdTicks * 36 + 18, 5),
                                  "--time-constant", decimalText(plan.tauTenths, 1),
                                  "--height-column", plan.heightSelector ? "4" : "8",
                                  // the pairs use every freedom of the free-format reader
                                  "--lenient"}));
  }
}

// The three runs share one sandbox and the same two strings. The exact comparison of the version
// text also relies on each run replacing what the last one left in out.
TEST(CommandLineRun, HelpAndVersionEndAtOnce) {
  Sandbox sandbox;
  std::string out, err;
  EXPECT_EQ("0", runWithArguments(sandbox, {"--help"}, out, err).text());
  // Position 0 means that the help starts with the usage line, with nothing printed in front of
  // it; the exit status section may stand anywhere.
  EXPECT_EQ(0u, out.find("Usage: navsplice --egi FILE --oxts FILE")) << out;
  EXPECT_NE(std::string::npos, out.find("Exit status:")) << out;
  EXPECT_EQ("", err);
  EXPECT_EQ("0", runWithArguments(sandbox, {"-h"}, out, err).text());
  EXPECT_EQ("0", runWithArguments(sandbox, {"--version"}, out, err).text());
  EXPECT_EQ("navsplice 1.0.0\n", out);
  // Looked at once, after all three runs, so a file left by any of them would show here.
  EXPECT_EQ("", sandbox.listing());
}

// A command line to refuse and the first line of its message; the second line is the same for all
// cases and is added by the test.
struct RejectedCase {
  std::vector<std::string> arguments;
  std::string firstLine;
};

TEST(CommandLineRun, RejectedArgumentsEndWithStatus2BeforeAnythingIsOpened) {
  // Left without --time-constant on purpose: as it stands it is the case of the missing option,
  // and the other cases built on it add that option themselves.
  const std::vector<std::string> complete{"--egi", "egi.txt", "--oxts", "oxts.txt",
                                          "--gap-threshold", "0.5"};
  // Works on a copy, so complete stays the same for the next case.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = complete;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Apart from the bare file names and the missing option, each case is complete except for the
  // one mistake it is about. A --time-constant at the very end has no argument after it to take as
  // its value. Of two unexpected arguments the first is named.
  const std::vector<RejectedCase> cases{
      {{"egi.txt", "oxts.txt"}, "navsplice: unexpected argument 'egi.txt'"},
      {with({"--time-constant", "100", "--verbose"}), "navsplice: unrecognized option '--verbose'"},
      {with({"--time-constant"}), "navsplice: option --time-constant needs a value"},
      {complete, "navsplice: missing option --time-constant"},
      {with({"--time-constant", "0,5"}),
       "navsplice: --time-constant: '0,5' is not a plain decimal number (use a decimal point, not "
       "a comma)"},
      {with({"--time-constant", "100", "--height-column", "7"}),
       "navsplice: --height-column: '7' is neither 4 nor 8"},
  };
  for (const RejectedCase& c : cases) {
    Sandbox sandbox;
    // Both files exist, so no refusal can come from a missing file, and neither text is a track
    // record, so reading them could not pass unnoticed as a good run.
    writeFile(sandbox.work() / "oxts.txt", "not read\n");
    writeFile(sandbox.work() / "egi.txt", "not read\n");
    std::string out, err;
    EXPECT_EQ("2", runWithArguments(sandbox, c.arguments, out, err).text()) << c.firstLine;
    EXPECT_EQ(c.firstLine + "\nTry 'navsplice --help' for more information.\n", err);
    EXPECT_EQ("", out);
    // Just the two inputs are left. No --output-dir is given, so outputs opened too early would be
    // listed here too.
    EXPECT_EQ("egi.txt\noxts.txt\n", sandbox.listing()) << "a file was created";
  }
}

TEST(CommandLineRun, AMissingFileGetsTheDiagnosticOfItsUnit) {
  Sandbox sandbox;
  // An empty file is enough for the EGI side: it can be opened, which leaves the OXTS file as the
  // one that cannot.
  writeFile(sandbox.work() / "egi.txt", "");
  std::string out, err;
  const Ending ending = runWithArguments(sandbox,
                                         {"--egi", "egi.txt", "--oxts", "missing.txt",
                                          "--gap-threshold", "1", "--time-constant", "1"},
                                         out, err);
  EXPECT_EQ("8", ending.text());
  // Two lines with different ends: the designed diagnostic with its unit number and CR LF, then
  // the line that names the file and the system's reason, ended by LF.
  EXPECT_EQ(
      "The value of the STATUS specifier in an OPEN statement does not match the file status "
      "(unit=10).\r\n"
      "navsplice: missing.txt: cannot open: No such file or directory\n",
      err);
  EXPECT_EQ("egi.txt\n", sandbox.listing());
}

// The expected standard error is put together as warningsBefore, the text of the standard input
// run, then warningsAfter. The last part also holds the line about the file that follows a stop,
// not just warnings.
struct WarningCase {
  const char* name;
  std::string oxts;
  std::string egi;
  std::string warningsBefore;  // standard error in front of the run's own
  std::string warningsAfter;   // and after it
};

// The run given by options writes the warnings on standard error, and
// otherwise the same bytes as the run given through standard input, which
// writes no warning.
// A FIFO that a thread feeds with a text, once, to the first reader that
// opens it; a reader that closes early only ends the feeding.
class FifoFeeder {
 public:
  // The FIFO is made before the thread starts; otherwise the thread could try to open a path that
  // is not there yet, and give up. The thread keeps a pointer to this object, which is why copying
  // is deleted below.
  FifoFeeder(fs::path path, std::string text) : path_(std::move(path)), text_(std::move(text)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    thread_ = std::thread([this] { feed(); });
  }
  ~FifoFeeder() {
    // Releases a feeder still waiting for a reader, and reads what it writes.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    // The nonblocking open returns at once even with no writer. Setting the flags to 0 then makes
    // the reads wait for the feeder instead of failing with EAGAIN.
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      char buffer[65536];
      // The bytes are thrown away; read gives 0 once no writer has the FIFO open.
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    }
    // A std::thread destroyed while still joinable ends the whole process, so the join happens
    // whether or not the open worked.
    thread_.join();
    // Closed after the join: a feeder that gets to its open late still finds a reader, where an
    // earlier close could leave it, and the join, waiting for good.
    if (fd >= 0) ::close(fd);
  }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

 private:
  void feed() {
    // By default SIGPIPE would end the whole test process. A write raises it in the writing
    // thread, so blocking it in this thread is enough.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a closed reader gives EPIPE instead
    // Waits here until some reader opens the FIFO: the program under test, or the destructor if
    // the program did not.
    const int fd = ::open(path_.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::size_t written = 0;
    // A write may take less than it was offered, so the next one goes on where it stopped: if 60
    // of 100 bytes went, 40 are offered from offset 60. An empty text writes nothing and the
    // reader sees the end at once.
    while (written < text_.size()) {
      const ssize_t n = ::write(fd, text_.data() + written, text_.size() - written);
      // Comes before the cast, which would turn -1 into a huge count. The rest of the text is
      // dropped without failing the test.
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  fs::path path_;
  // Read by the thread without a lock, so it must not change once the constructor has started the
  // thread.
  std::string text_;
  std::thread thread_;
};

// Track files given as FIFOs are opened and read once: the run gives the
// bytes of the same run on ordinary files.
TEST(CommandLineRun, TrackFilesGivenAsFifosAreReadOnce) {
  const std::string oxts = readFile(examplesRoot() / "oxts.txt");
  const std::string egi = readFile(examplesRoot() / "egi.txt");
  const RunResult fromInput =
      runFromStandardInput(oxts, egi, readFile(examplesRoot() / "control.txt"));
  ASSERT_EQ("0", fromInput.ending.text());
  Sandbox sandbox;
  fs::create_directory(sandbox.work() / "out");
  RunResult fromFifos;
  {
    // One thread for each FIFO, because opening one for writing waits for its reader; this way it
    // does not matter which file the program opens first. Both feeders end with this block, so
    // their threads are joined before the outputs are read.
    FifoFeeder oxtsFeeder(sandbox.work() / "oxts.fifo", oxts);
    FifoFeeder egiFeeder(sandbox.work() / "egi.fifo", egi);
    fromFifos.ending = runWithArguments(
        sandbox,
        {"--egi", "egi.fifo", "--oxts", "oxts.fifo", "--gap-threshold", "0.5", "--time-constant",
         "100.", "--output-dir", "out"},
        fromFifos.out, fromFifos.err);
  }
  // Read without a check that they exist; outputsExist keeps its true, which expectSameRun does
  // not look at after a run with status 0.
  fromFifos.coo = readFile(sandbox.work() / "out" / "navsplice.coo");
  fromFifos.dif = readFile(sandbox.work() / "out" / "navsplice.dif");
  expectSameRun(fromInput, fromFifos);
}

TEST(CommandLineRun, LenientWarnsOfLikelyMistakesAndRunsAsUsual) {
  // Seven numbers make an OXTS record and eight an EGI record; the swapped case passes these same
  // two texts the other way round.
  const std::string oxts7 = "12.0 1 2 3 4 5 6\n12.001 1 2 3 4 5 6\n";
  const std::string egi8 = "12.0 1 2 3 4 5 6 7\n12.0005 1 2 3 4 5 6 7\n12.0007 1 2 3 4 5 6 7\n";
  const std::vector<WarningCase> cases{
      {"swapped files", egi8, oxts7,
       "navsplice: warning: oxts.txt line 1 holds 8 numbers, as EGI records do, and egi.txt "
       "line 1 holds 7, as OXTS records do: are --egi and --oxts swapped?\n",
       "navsplice: egi.txt: one record (at 12.000000 h), which only gives the time the first "
       "spacing counts from; 2 more are needed inside the OXTS time span 12.000000 to "
       "12.000700 h\n"},
      {"times in seconds", "\n43200 1 2 3 4 5 6\n43201 1 2 3 4 5 6\n",
       "43200 1 2 3 4 5 6 7\n43200.5 1 2 3 4 5 6 7\n43200.7 1 2 3 4 5 6 7\n",
       "navsplice: warning: oxts.txt line 2: time 43200 is 100 or more, which the time field "
       "cannot show: times must be hours (are they seconds?)\n"
       "navsplice: warning: egi.txt line 1: time 43200 is 100 or more, which the time field "
       "cannot show: times must be hours (are they seconds?)\n",
       ""},
      {"midnight rollover", "23.9998 1 2 3 4 5 6\n23.9999 1 2 3 4 5 6\n\n0.0001 1 2 3 4 5 6\n",
       egi8, "",
       "navsplice: warning: oxts.txt line 4: the time goes from 23.9999 to 0.0001 h, as at "
       "midnight: times must keep counting past 24 h\n"},
      {"midnight rollover after a record over two lines",
       "23.9998 1 2 3\n4 5 6\n23.9999 1 2 3 4 5 6\n0.0001 1 2 3 4 5 6\n", egi8, "",
       "navsplice: warning: oxts.txt line 4: the time goes from 23.9999 to 0.0001 h, as at "
       "midnight: times must keep counting past 24 h\n"},
      {"no mistake", oxts7, egi8, "", ""},
      // On the edges of the checks.
      {"a time of exactly 100", "100 1 2 3 4 5 6\n100.001 1 2 3 4 5 6\n", egi8,
       "navsplice: warning: oxts.txt line 1: time 100 is 100 or more, which the time field "
       "cannot show: times must be hours (are they seconds?)\n",
       "navsplice: egi.txt: no record inside the OXTS time span 100.000000 to 100.001000 h, "
       "where 2 are needed; the EGI times read run from 12.000000 to 12.000700 h (are the "
       "times of both files in one base? see --time-format)\n"},
      {"a time just below 100", "99.999 1 2 3 4 5 6\n99.9995 1 2 3 4 5 6\n", egi8, "",
       "navsplice: egi.txt: no record inside the OXTS time span 99.999000 to 99.999500 h, "
       "where 2 are needed; the EGI times read run from 12.000000 to 12.000700 h (are the "
       "times of both files in one base? see --time-format)\n"},
      {"rollover from exactly 24", "23.9999 1 2 3 4 5 6\n24 1 2 3 4 5 6\n0.0001 1 2 3 4 5 6\n",
       egi8, "",
       "navsplice: warning: oxts.txt line 3: the time goes from 24 to 0.0001 h, as at "
       "midnight: times must keep counting past 24 h\n"},
      {"inversion from just past 24", "24 1 2 3 4 5 6\n24.0001 1 2 3 4 5 6\n0.0001 1 2 3 4 5 6\n",
       egi8, "", ""},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult fromInput = runFromStandardInput(c.oxts, c.egi, "egi.txt\noxts.txt\n0 0 T 1 2\n");
    RunResult fromOptions =
        runFromOptions(c.oxts, c.egi, {"--gap-threshold", "1", "--time-constant", "2", "--lenient"});
    // The standard input text stands in the middle, which also checks the order: swap and seconds
    // warnings come before the run's own messages, the midnight one after them.
    EXPECT_EQ(c.warningsBefore + fromInput.err + c.warningsAfter, fromOptions.err);
    // As the warnings are now accounted for, the rest of the two runs has to be equal.
    fromOptions.err = fromInput.err;
    expectSameRun(fromInput, fromOptions);
  }
}

}  // namespace
}  // namespace navsplice_e2e
