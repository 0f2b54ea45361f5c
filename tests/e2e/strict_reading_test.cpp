// End-to-end tests of the strict reading of the command-line form: every bad
// input ends the run with its FILE:LINE line and status, the former outputs
// left as they were; the same inputs with --lenient give the bytes of the
// standard-input form; sound recordings run with an empty standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

// Four records of seven numbers, the time first in hours, 0.0001 h (0.36 s) apart. The cases below
// name lines of this text by number, so adding or moving a record changes the line numbers their
// messages must show.
const std::string kOxts =
    "12.0000 1 2 3 4 5 6\n"
    "12.0001 1 2 3 4 5 6\n"
    "12.0002 1 2 3 4 5 6\n"
    "12.0003 1 2 3 4 5 6\n";
// Records of eight numbers. The times need not be evenly spaced: the last step is 0.0001 h, the
// ones before it 0.00005 h.
const std::string kEgi =
    "12.00005 1 2 3 4 5 6 7\n"
    "12.00010 1 2 3 4 5 6 7\n"
    "12.00015 1 2 3 4 5 6 7\n"
    "12.00025 1 2 3 4 5 6 7\n";

// `text` with line `line` (from 1) replaced.
std::string withLine(const std::string& text, int line, const std::string& replacement) {
  // Each line of the text, the last included, must end in a line feed, because the search for the
  // next line starts one past the line feed found. A line number past the end gives the text back
  // unchanged.
  std::string out;
  std::size_t from = 0;
  for (int k = 1; from < text.size(); ++k) {
    const std::size_t end = text.find('\n', from);
    out += k == line ? replacement : text.substr(from, end - from);
    out += '\n';
    from = end + 1;
  }
  return out;
}

// What one run left behind. Fields that the chosen form does not fill, or whose file was not
// written, stay empty.
struct Outcome {
  Ending ending;
  std::string out, err, coo, dif;
  std::string outputListing;  // of the output folder
  std::string runRecord;
};

// Runs one form of the program in a sandbox of its own, so a strict, a lenient and a
// standard-input run of the same texts cannot see each other's files. The extra arguments reach
// the command-line form only.
Outcome runBoth(const std::string& oxts, const std::string& egi,
                const std::vector<std::string>& extra, bool fromOptions) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  Outcome o;
  if (fromOptions) {
    fs::create_directory(sandbox.work() / "out");
    // A former output with known content, so that a run which replaces it can be told from one
    // which leaves it alone. It also means navsplice.coo can be read below without asking whether
    // it exists.
    writeFile(sandbox.work() / "out" / "navsplice.coo", "former\n");
    std::vector<std::string> arguments{"--egi", "egi.txt", "--oxts", "oxts.txt",
                                       "--gap-threshold", "1", "--time-constant", "2",
                                       "--output-dir", "out"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    o.ending = runWithArguments(sandbox, arguments, o.out, o.err);
    o.coo = readFile(sandbox.work() / "out" / "navsplice.coo");
    // A run that stops early leaves no navsplice.dif or run record here, since the folder started
    // with navsplice.coo alone; the strings then stay empty.
    if (fs::exists(sandbox.work() / "out" / "navsplice.dif")) {
      o.dif = readFile(sandbox.work() / "out" / "navsplice.dif");
    }
    if (fs::exists(sandbox.work() / "out" / "navsplice.run.json")) {
      o.runRecord = readFile(sandbox.work() / "out" / "navsplice.run.json");
    }
    // The iterator gives entries in no set order, so this listing can be compared as one string
    // just where a single file is expected.
    for (const auto& entry : fs::directory_iterator(sandbox.work() / "out")) {
      o.outputListing += entry.path().filename().string() + "\n";
    }
  } else {
    // The answers name the EGI file first and end in the same 1 and 2 as the options above, which
    // makes the two forms comparable. The outputs land beside the inputs instead of in a folder
    // "out".
    o.ending = runWithInputBytes(sandbox, "egi.txt\noxts.txt\n0 0 T 1 2\n", o.out, o.err);
    o.coo = readFile(sandbox.work() / "navsplice.coo");
    o.dif = readFile(sandbox.work() / "navsplice.dif");
  }
  return o;
}

// Status 3 stands for input refused by the strict reading, status 1 for a time inversion in the
// OXTS track.
struct BadCase {
  std::string name;
  std::string oxts;
  std::string egi;
  std::string status;
  std::string err;  // all of standard error
};

TEST(StrictReading, EveryBadInputEndsWithItsLineAndLeavesTheOutputs) {
  // The hint belongs to a record with the other track's count of numbers. The decimal-comma case
  // has eight numbers too ("12,0000" reads as two), yet must get its own hint.
  const std::string swappedHint =
      " (files swapped? --oxts takes the 7-number track, --egi the 8-number one)";
  const std::vector<BadCase> cases{
      {"NaN height", withLine(kOxts, 3, "12.0002 1 2 NaN 4 5 6"), kEgi, "3",
       "navsplice: oxts.txt:3: the height is NaN\n"},
      {"infinite EGI heading", kOxts, withLine(kEgi, 2, "12.00010 1 2 3 4 5 Inf 7"), "3",
       "navsplice: egi.txt:2: the heading is infinite\n"},
      {"NaN EGI time", kOxts, withLine(kEgi, 3, "NaN 1 2 3 4 5 6 7"), "3",
       "navsplice: egi.txt:3: the time is NaN\n"},
      {"a time of exactly 100", withLine(kOxts, 1, "100 1 2 3 4 5 6"), kEgi, "3",
       "navsplice: oxts.txt:1: the time 100 is 100 or more, which hours cannot be (seconds "
       "instead of hours? see --time-format)\n"},
      {"seconds after line 1", withLine(kOxts, 4, "43200.3 1 2 3 4 5 6"), kEgi, "3",
       "navsplice: oxts.txt:4: the time 43200.3 is 100 or more, which hours cannot be "
       "(seconds instead of hours? see --time-format)\n"},
      {"a time just below 0", kOxts, withLine(kEgi, 1, "-1e-9 1 2 3 4 5 6 7"), "3",
       "navsplice: egi.txt:1: the time -1e-09 is negative: times are hours from 0 on\n"},
      {"six numbers", withLine(kOxts, 2, "12.0001 1 2 3 4 5"), kEgi, "3",
       "navsplice: oxts.txt:2: 6 numbers where an OXTS record has 7\n"},
      {"a record over two lines", withLine(kOxts, 2, "12.0001 1 2 3\n4 5 6"), kEgi, "3",
       "navsplice: oxts.txt:2: 4 numbers where an OXTS record has 7\n"},
      {"eight numbers in the OXTS file only", withLine(kOxts, 1, "12.0000 1 2 3 4 5 6 7"), kEgi,
       "3", "navsplice: oxts.txt:1: 8 numbers where an OXTS record has 7" + swappedHint + "\n"},
      {"decimal commas", "12,0000 1 2 3 4 5 6\n" + kOxts, kEgi, "3",
       "navsplice: oxts.txt:1: 8 numbers where an OXTS record has 7 (decimal commas?)\n"},
      {"text for a number", kOxts, withLine(kEgi, 2, "12.00010 1 2 x 4 5 6 7"), "3",
       "navsplice: egi.txt:2: 'x' where a number is expected\n"},
      {"a header line", "time lat lon height roll pitch heading\n" + kOxts, kEgi, "3",
       "navsplice: oxts.txt:1: 'time' where a number is expected (a header line? the track "
       "files hold numbers only)\n"},
      {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + kOxts, kEgi, "3",
       "navsplice: oxts.txt:1: '\xEF\xBB\xBF" "12.0000' where a number is expected (a UTF-8 "
       "byte order mark before it: save the file without one)\n"},
      {"a partial last record", kOxts + "12.0004 1 2", kEgi, "3",
       "navsplice: oxts.txt:5: the last line holds 3 of the 7 numbers of an OXTS record (a "
       "cut file?)\n"},
      {"EGI time backwards by a hair", kOxts,
       withLine(kEgi, 3, "12.000099999999 1 2 3 4 5 6 7"), "3",
       "navsplice: egi.txt:3: the time 12.000099999999 runs backwards from 12.0001 on line 2 "
       "(EGI times must not decrease)\n"},
      {"swapped files", kEgi, kOxts, "3",
       "navsplice: oxts.txt:1: holds 8 numbers, as an EGI record does, while egi.txt:1 holds "
       "7, as an OXTS record does: files swapped? (--oxts takes the 7-number track, --egi the "
       "8-number one)\n"},
      {"OXTS time inversion", withLine(kOxts, 3, "12.00005 1 2 3 4 5 6"), kEgi, "1",
       " *** time inversion\r\nnavsplice: oxts.txt:3: the time runs backwards from 12.0001 to "
       "12.00005 h\n"},
      {"inversion at midnight, from exactly 24",
       "23.9999 1 2 3 4 5 6\n\n24 1 2 3 4 5 6\n0.0001 1 2 3 4 5 6\n", kEgi, "1",
       " *** time inversion\r\nnavsplice: oxts.txt:4: the time runs backwards from 24 to 0.0001 "
       "h (a midnight crossing? hours must keep counting past 24)\n"},
      {"inversion from just past 24", "24 1 2 3 4 5 6\n24.0001 1 2 3 4 5 6\n0.0001 1 2 3 4 5 6\n",
       kEgi, "1",
       " *** time inversion\r\nnavsplice: oxts.txt:3: the time runs backwards from 24.0001 to "
       "0.0001 h\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome strict = runBoth(c.oxts, c.egi, {}, true);
    EXPECT_EQ(c.status, strict.ending.text());
    EXPECT_EQ(visible(c.err), visible(strict.err));
    EXPECT_EQ("former\n", strict.coo) << "an output was replaced";
    // One name in the listing shows that no difference file, run record or half-written file was
    // added.
    EXPECT_EQ("navsplice.coo\n", strict.outputListing);
    // --lenient reads as the standard-input form does: the same report,
    // status and files, its diagnostics among the warnings.
    const Outcome lenient = runBoth(c.oxts, c.egi, {"--lenient"}, true);
    const Outcome designed = runBoth(c.oxts, c.egi, {}, false);
    EXPECT_EQ(designed.ending.text(), lenient.ending.text());
    EXPECT_EQ(visible(designed.out), visible(lenient.out));
    // A search rather than equality, as the lenient run may print warnings of its own around the
    // message. When the standard-input form printed nothing, this holds trivially.
    EXPECT_NE(std::string::npos, lenient.err.find(designed.err)) << lenient.err;
    // The files are compared where both forms ran to the end; after a failed run the option form's
    // folder may still hold the former output.
    if (designed.ending.text() == "0") {
      EXPECT_TRUE(designed.coo == lenient.coo);
      EXPECT_TRUE(designed.dif == lenient.dif);
    }
  }
}

struct SoundCase {
  std::string name;
  std::string oxts;
  std::string egi;
};

// The standard-input form serves as the reference here, so no expected bytes are written down and
// a change to both forms alike would pass.
TEST(StrictReading, SoundRecordingsRunAsTheStandardInputFormWithNothingOnStandardError) {
  const std::vector<SoundCase> cases{
      {"plain", kOxts, kEgi},
      {"CR LF ends", withLine(withLine(kOxts, 2, "12.0001 1 2 3 4 5 6\r"), 4,
                              "12.0003 1 2 3 4 5 6\r"),
       withLine(kEgi, 1, "12.00005 1 2 3 4 5 6 7\r")},
      {"equal consecutive EGI times", kOxts, withLine(kEgi, 2, "12.00005 1 2 3 4 5 6 7")},
      {"equal consecutive OXTS times", withLine(kOxts, 2, "12.0000 1 2 3 4 5 6"), kEgi},
      {"headings across 0/360", withLine(kOxts, 3, "12.0002 1 2 3 4 5 359.9"),
       withLine(kEgi, 3, "12.00015 1 2 3 4 5 0.1 7")},
      {"blank lines, commas, tabs", std::string(1, '\n').append(withLine(kOxts, 2, "12.0001,1,2,3,4,5,6\n   \t")),
       withLine(kEgi, 2, "12.00010\t1\t2\t3\t4\t5\t6\t7")},
      {"times of 0 and just below 100", "0 1 2 3 4 5 6\n99.9999 1 2 3 4 5 6\n",
       "0 1 2 3 4 5 6 7\n50 1 2 3 4 5 6 7\n99.99989999 1 2 3 4 5 6 7\n"},
      {"no line feed at the end", kOxts.substr(0, kOxts.size() - 1), kEgi},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome strict = runBoth(c.oxts, c.egi, {}, true);
    const Outcome designed = runBoth(c.oxts, c.egi, {}, false);
    EXPECT_EQ("", strict.err);
    // Without this, a run that had fallen back to the lenient reading could pass, since sound
    // input gives the same files either way.
    EXPECT_NE(std::string::npos, strict.runRecord.find("\"reading\": \"strict\"")) << strict.runRecord;
    EXPECT_EQ(designed.ending.text(), strict.ending.text());
    EXPECT_EQ(visible(designed.out), visible(strict.out));
    // Compared as a truth value so that a failure does not print both files in full.
    EXPECT_TRUE(designed.coo == strict.coo) << visible(strict.coo);
    EXPECT_TRUE(designed.dif == strict.dif);
  }
}

}  // namespace
}  // namespace navsplice_e2e
