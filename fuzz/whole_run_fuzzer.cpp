// Fuzzes whole runs of the program: arbitrary control input and track files,
// the built program run as a child process in a scratch directory.
//
// Input layout:
//   byte 0      bit 0 set: the control input is used as it is; clear: the
//               lines "egi.dat" and "oxts.dat" are put in front of it, so
//               that the run reaches the two track files
//   bytes 1-2   length of the control input (little-endian, cut to what is left)
//   ...         the control input
//   bytes 3-4   length of the OXTS file (little-endian, cut to what is left)
//   ...         the OXTS file ("oxts.dat")
//   rest        the EGI file ("egi.dat")
//
// The program is found through the environment variable NAVSPLICE_BINARY,
// or else the path the build compiled in. Point it to a build with
// AddressSanitizer and UndefinedBehaviorSanitizer: their reports end the
// child with status 86 (set through ASAN_OPTIONS and UBSAN_OPTIONS), which
// is a finding here like any status other than 0, 1, 4, 8 and 12.
//
// Checks: the child exits (a run longer than the time limit is a hang and
// aborts the fuzzer) with status 0, 1, 4, 8 or 12, not by a signal; standard
// error is empty, a stop text, or one of the diagnostics whose level equals
// the exit status; standard output starts with the banner and holds only
// CR LF lines; navsplice.coo holds only 73-character lines and navsplice.dif
// only 70-character lines, each ended by CR LF; no other file is left in
// the working directory or in the TMP directory.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/program_child.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using navsplice::fuzz::ChildResult;
using navsplice::fuzz::escaped;
using navsplice::fuzz::kSanitizerStatus;
using navsplice::fuzz::readFile;
using navsplice::fuzz::runProgramIn;
using navsplice::fuzz::writeFile;
using navsplice::testsupport::namesIn;
using navsplice::testsupport::ScratchFolder;

// The exit status of a run that ends with a stop text.
constexpr int kStopStatus = 1;
constexpr std::string_view kOxtsName = "oxts.dat";
constexpr std::string_view kEgiName = "egi.dat";

// The scratch layout: base/work is the working directory of the child,
// base/tmp its TMP directory, base/stdin, base/stdout, base/stderr its
// standard streams. One folder serves every input; it goes when the process
// exits normally.
const ScratchFolder& scratch() {
  static const ScratchFolder folder("navsplice-run-fuzz");
  return folder;
}

void cleanScratch() {
  for (const char* part : {"work", "tmp"}) scratch().freshSubfolder(part);
}

ChildResult runProgram() { return runProgramIn(scratch().path()); }

// The text lines of a stream whose every line must end with CR LF.
std::vector<std::string> crlfLines(std::string_view bytes, const std::string& what) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    FUZZ_CHECK(lf != std::string_view::npos,
               what + ": last line without CR LF: [" + escaped(bytes.substr(start)) + "]");
    FUZZ_CHECK(lf > start && bytes[lf - 1] == '\r',
               what + ": line without CR before LF at byte " + std::to_string(lf));
    lines.emplace_back(bytes.substr(start, lf - 1 - start));
    start = lf + 1;
  }
  return lines;
}

bool isUnitSuffixed(std::string_view line, std::string_view front, int& unit) {
  if (!line.starts_with(front)) return false;
  std::string_view rest = line.substr(front.size());
  for (int candidate : {5, 10, 11, 20, 21}) {
    if (rest == "(unit=" + std::to_string(candidate) + ").") {
      unit = candidate;
      return true;
    }
  }
  return false;
}

// The level of a diagnostic whose first line is `line`, or 0 when the line
// is no diagnostic of the program.
int diagnosticLevel(std::string_view line, int& kind, int& unit) {
  struct Known {
    std::string_view front;
    int level;
  };
  static const Known kFixed[] = {
      {"The value of the STATUS specifier in an OPEN statement does not match the file status ", 8},
      {"An I/O statement cannot be executed for a directory ", 8},
      {"The value of the FILE specifier in an OPEN statement is invalid ", 8},
      {"An endfile record was detected in a READ statement ", 12},
      {"A LIST-DIRECTED input data item for a non-character list item is a character constant ", 4},
      {"An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data ", 8},
      {"The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data ", 8},
      {"Invalid LOGICAL input ", 4},
  };
  unit = 0;
  kind = 0;
  for (const Known& known : kFixed) {
    ++kind;
    if (isUnitSuffixed(line, known.front, unit)) return known.level;
  }
  // "Real number (text)is out of range (unit=N)." and the integer form.
  for (std::string_view front : {std::string_view("Real number ("),
                                 std::string_view("Integer(kind=1), integer(kind=2) or "
                                                  "integer(kind=4) number (")}) {
    ++kind;
    if (!line.starts_with(front)) continue;
    std::size_t close = line.rfind(")is out of range (unit=");
    if (close == std::string_view::npos || close < front.size()) continue;
    std::string_view tail = line.substr(close + 1);
    if (isUnitSuffixed(tail, "is out of range ", unit)) return 8;
  }
  // "Invalid decimal character X was detected (unit=N)."
  constexpr std::string_view kInvalid = "Invalid decimal character ";
  ++kind;
  if (line.starts_with(kInvalid) && line.size() > kInvalid.size() &&
      isUnitSuffixed(line.substr(kInvalid.size() + 1), " was detected ", unit)) {
    return 4;
  }
  // A system failure: "description (operation, errno=N, unit=U)."
  ++kind;
  std::size_t errnoAt = line.find(", errno=");
  if (errnoAt != std::string_view::npos && line.ends_with(").")) return 12;
  kind = 0;
  return 0;
}

void checkInvalidCharacterLines(const std::vector<std::string>& lines) {
  FUZZ_CHECK(lines.size() == 4, "invalid-character diagnostic with " +
                                    std::to_string(lines.size()) + " lines");
  const std::string& head = lines[0];
  char character = head[std::string_view("Invalid decimal character ").size()];
  constexpr std::string_view kPosition = "(the relative position causing an error in a record = ";
  FUZZ_CHECK(lines[1].starts_with(kPosition) && lines[1].ends_with(" )"), escaped(lines[1]));
  std::string number = lines[1].substr(kPosition.size(), lines[1].size() - kPosition.size() - 2);
  FUZZ_CHECK(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos,
             escaped(lines[1]));
  std::size_t position = std::stoul(number);
  const std::string& echo = lines[2];
  const std::string& marker = lines[3];
  FUZZ_CHECK(position < echo.size() || echo.size() == 65536, "position beyond the echoed record");
  if (position < echo.size()) {
    FUZZ_CHECK(echo[position] == character, "the marked character is not the reported one");
    FUZZ_CHECK(marker == std::string(position, ' ') + "?", "marker line: [" + marker + "]");
  }
}

// Checks standard error; returns what it held: 0 nothing, 1-5 a stop text,
// 16 + n the diagnostic of kind n, with 32 added for each unit past the first.
int checkStandardError(const ChildResult& run, int status) {
  std::vector<std::string> lines = crlfLines(run.err, "standard error");
  if (lines.empty()) {
    FUZZ_CHECK(status == 0, "status " + std::to_string(status) + " without a diagnostic");
    return 0;
  }
  static const std::set<std::string> kStops = {
      "*** too many pts in oxts file, increase maxn", " *** time inversion",
      "*** too many egi pts, increase maxn",           "*** too few egi pts",
      "*** too few oxts pts",
  };
  if (kStops.contains(lines[0])) {
    FUZZ_CHECK(lines.size() == 1 && status == kStopStatus,
               "stop text with status " + std::to_string(status) + " and " +
                   std::to_string(lines.size()) + " lines: " + escaped(run.err));
    return 1 + static_cast<int>(std::distance(kStops.begin(), kStops.find(lines[0])));
  }
  int kind = 0;
  int unit = 0;
  int level = diagnosticLevel(lines[0], kind, unit);
  FUZZ_CHECK(level != 0, "unknown text on standard error: " + escaped(run.err, 2000));
  FUZZ_CHECK(level == status, "diagnostic of level " + std::to_string(level) + " with status " +
                                  std::to_string(status) + ": " + escaped(lines[0]));
  if (lines[0].starts_with("Invalid decimal character ")) {
    checkInvalidCharacterLines(lines);
  } else {
    FUZZ_CHECK(lines.size() == 1, "diagnostic with extra lines: " + escaped(run.err, 2000));
  }
  const int unitIndex = unit == 5 ? 0 : unit == 10 ? 1 : unit == 11 ? 2 : 3;
  return 16 + kind + 32 * unitIndex;
}

// Checks an output file; returns its lines (none when it does not exist).
std::vector<std::string> checkOutputFile(const std::string& path, std::size_t length) {
  std::string bytes;
  if (!readFile(path, bytes)) return {};
  for (const std::string& line : crlfLines(bytes, path)) {
    FUZZ_CHECK(line.size() == length, path + ": line of " + std::to_string(line.size()) +
                                          " characters: [" + escaped(line) + "]");
    FUZZ_CHECK(line[0] == ' ', path + ": line without its leading blank");
  }
  std::vector<std::string> lines = crlfLines(bytes, path);
  if (length == 73) {
    for (const std::string& line : lines) {
      std::string flag = line.substr(70);
      FUZZ_CHECK(flag == "  0" || flag == "  1", "flag [" + flag + "]");
    }
  }
  return lines;
}

// Coverage feedback from the outcome of a run. The program runs in another
// process, so libFuzzer sees no coverage of it; each distinct outcome feature
// instead reaches a function of its own here.
template <int N>
[[gnu::noinline]] void outcomeFeature() {
  asm volatile("" ::: "memory");
}

template <int... I>
constexpr auto outcomeFeatures(std::integer_sequence<int, I...>) {
  return std::array<void (*)(), sizeof...(I)>{&outcomeFeature<I>...};
}

constexpr int kFeatureValues = 128;
constexpr auto kOutcomeFeatures =
    outcomeFeatures(std::make_integer_sequence<int, 8 * kFeatureValues>());

void noteFeature(int family, long value) {
  if (value < 0) value = 0;
  if (value >= kFeatureValues) value = kFeatureValues - 1;
  kOutcomeFeatures[static_cast<std::size_t>(family * kFeatureValues + value)]();
}

int log2Bucket(std::size_t n) {
  int b = 0;
  while (n > 0) {
    ++b;
    n >>= 1;
  }
  return b;
}

int textMarks(const std::vector<std::string>& lines) {
  int marks = 0;
  for (const std::string& line : lines) {
    if (line.find('*') != std::string::npos) marks |= 1;
    if (line.find("NaN") != std::string::npos) marks |= 2;
    if (line.find("Inf") != std::string::npos) marks |= 4;
    if (line.find('-') != std::string::npos) marks |= 8;
  }
  return marks;
}

// Names in the control input that reach outside the scratch directory
// (absolute paths, parent directories) could meet special files; such
// inputs are not run.
bool staysInScratch(std::string_view control) {
  std::size_t start = 0;
  while (start <= control.size()) {
    std::size_t lf = control.find('\n', start);
    std::string_view line =
        control.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.starts_with("/") || line.find("..") != std::string_view::npos) return false;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return true;
}

std::uint16_t takeLength(const std::uint8_t*& data, std::size_t& size) {
  if (size < 2) {
    size = 0;
    return 0;
  }
  auto length = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  return length;
}

std::string_view takeBytes(const std::uint8_t*& data, std::size_t& size, std::size_t length) {
  if (length > size) length = size;
  std::string_view bytes(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool verbatim = (data[0] & 1u) != 0;
  ++data;
  --size;
  std::string_view control = takeBytes(data, size, takeLength(data, size));
  std::string_view oxts = takeBytes(data, size, takeLength(data, size));
  std::string_view egi(reinterpret_cast<const char*>(data), size);
  if (verbatim && !staysInScratch(control)) return 0;

  cleanScratch();
  const fs::path& base = scratch().path();
  std::string controlInput(control);
  if (!verbatim) controlInput = std::string(kEgiName) + "\n" + std::string(kOxtsName) + "\n" + controlInput;
  writeFile(base / "stdin", controlInput);
  writeFile(base / "work" / kOxtsName, oxts);
  writeFile(base / "work" / kEgiName, egi);

  ChildResult run = runProgram();
  const std::string context = "control input [" + escaped(controlInput) + "]; stderr [" +
                              escaped(run.err, 2000) + "]";
  FUZZ_CHECK(run.ending.exited,
             "the program died by signal " + std::to_string(run.ending.signal) + "; " + context);
  const int status = run.ending.code;
  // A sanitizer report ends the child with its own status (standard error
  // cannot tell: the program echoes input records there).
  FUZZ_CHECK(status != kSanitizerStatus, "sanitizer report; " + context);
  FUZZ_CHECK(status == 0 || status == kStopStatus || status == 4 || status == 8 || status == 12,
             "exit status " + std::to_string(status) + "; " + context);

  const int errorKind = checkStandardError(run, status);
  std::vector<std::string> out = crlfLines(run.out, "standard output");
  FUZZ_CHECK(!out.empty() && out[0] == "- TRAJMELD -", "no banner; " + context);

  const std::vector<std::string> merged = checkOutputFile((base / "work" / "navsplice.coo").string(), 73);
  const std::vector<std::string> differences = checkOutputFile((base / "work" / "navsplice.dif").string(), 70);
  std::size_t draped = 0;
  for (const std::string& line : merged) draped += line.ends_with("  1");
  noteFeature(0, errorKind);
  noteFeature(1, status / 4 * 16 + log2Bucket(out.size()));
  noteFeature(2, log2Bucket(merged.size()));
  noteFeature(3, log2Bucket(differences.size()));
  noteFeature(4, log2Bucket(draped));
  noteFeature(5, textMarks(merged) * 8 + textMarks(differences) / 2);
  noteFeature(6, textMarks(out) * 8 + (verbatim ? 4 : 0) +
                     (run.out.find("Please enter file name") != std::string::npos ? 2 : 0));
  noteFeature(7, static_cast<long>(out.size()));
  std::set<std::string> allowed = {std::string(kOxtsName), std::string(kEgiName), "navsplice.coo",
                                   "navsplice.dif"};
  for (const std::string& name : namesIn(base / "work")) {
    FUZZ_CHECK(allowed.contains(name), "unexpected file left: " + escaped(name) + "; " + context);
  }
  FUZZ_CHECK(namesIn(base / "tmp").empty(), "file left in the TMP directory; " + context);
  return 0;
}
