// Fuzzes the library's splice on tracks held in memory, and checks that its
// rendered result equals what the program writes for the same tracks given
// as files.
//
// Input layout (every field cut to what is left, missing bytes read as 0):
//   byte 0      bit 0: height column 8 instead of 4; bits 1-2: how the OXTS
//               times are made; bits 3-4: how the EGI times are made
//               (0 a ramp, 1 a ramp with repeated times, 2 a ramp with
//               occasional jumps back, 3 every time picked like a value)
//   bytes 1, 2  OXTS and EGI record counts (modulo 48)
//   bytes 3, 4  the time steps of the two ramps (in 2^-13 h and 0.0005 h)
//   then        the gap threshold and the time constant, then the values of
//               every record, each picked by `pickValue` below
//
// Every value is passed through the text the file holds and the reader's
// conversion, so that memory and files hold the same doubles (a value the
// reader cannot take becomes 0).
//
// Checks: splice never crashes or hangs; when it returns, the program ends
// with status 0 and an empty standard error, and navsplice.coo and
// navsplice.dif equal the rows of the result rendered by mergedLine and
// differenceLine (but for the sign of NaN fields, see withoutNaNSigns);
// when it raises a stop, the program writes that stop text
// and ends with the status of a stop; an EGI track without records is the
// program's end-of-file diagnostic for the EGI unit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/program_child.hpp"
#include "navsplice/splice.hpp"
#include "tests/support/scratch_folder.hpp"
#include "textio/real_text.hpp"

namespace {

namespace fs = std::filesystem;
using navsplice::fuzz::ChildResult;
using navsplice::fuzz::escaped;
using navsplice::fuzz::fileBytes;
using navsplice::fuzz::kSanitizerStatus;
using navsplice::fuzz::writeFile;
using navsplice::testsupport::ScratchFolder;

// The exit status of a run that ends with a stop text.
constexpr int kStopStatus = 1;
constexpr std::size_t kMaxRecords = 48;

const ScratchFolder& scratch() {
  static const ScratchFolder folder("navsplice-splice-fuzz");
  return folder;
}

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return next_ < size_ ? data_[next_++] : 0; }
  std::uint64_t next64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | next();
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// The text a file holds for a value: 17 significant digits give the same
// double back; the reader's words for infinities and NaN.
std::string textOf(double v) {
  if (std::isnan(v)) return std::signbit(v) ? "-NaN" : "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The double the program reads for that text (0 when it cannot take it).
double asRead(double v) {
  double read = 0.0;
  const auto conversion = navsplice::textio::convertReal(textOf(v), read);
  return conversion.status == navsplice::textio::Conversion::Status::Ok ? read : 0.0;
}

double pickValue(Bytes& in) {
  const std::uint8_t b = in.next();
  switch (b % 16) {
    case 0: return 0.0;
    case 1: return std::nan("");
    case 2: return INFINITY;
    case 3: return -INFINITY;
    case 4: return 1e300;
    case 5: return -1e300;
    case 6: return 1e-300;
    case 7: return 180.0;
    case 8: return -180.0;
    case 9: return 359.5;
    case 10: {
      double v;
      const std::uint64_t bits = in.next64();
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    default: return static_cast<std::int8_t>(in.next()) / 4.0 + (b >> 4);
  }
}

std::vector<double> times(Bytes& in, int mode, std::size_t count, double start, double step) {
  std::vector<double> t;
  double now = start;
  for (std::size_t k = 0; k < count; ++k) {
    switch (mode) {
      case 0: now = start + static_cast<double>(k) * step; break;
      case 1: if (in.next() % 4 != 0) now += step; break;
      case 2: now += (in.next() % 8 == 0) ? -3 * step : step; break;
      default: now = pickValue(in); break;
    }
    t.push_back(now);
  }
  return t;
}

std::vector<double> records(Bytes& in, const std::vector<double>& t, std::size_t width) {
  std::vector<double> numbers;
  for (double time : t) {
    numbers.push_back(asRead(time));
    for (std::size_t c = 1; c < width; ++c) numbers.push_back(asRead(pickValue(in)));
  }
  return numbers;
}

std::string fileOf(const std::vector<double>& numbers, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += textOf(numbers[i]);
    text += (i + 1) % width == 0 ? "\r\n" : " ";
  }
  return text;
}

struct ProgramOutcome {
  ChildResult run;
  std::string coo;
  std::string dif;
};

ProgramOutcome runProgram(const std::string& oxtsFile, const std::string& egiFile,
                          const std::string& control) {
  const fs::path& base = scratch().path();
  const fs::path work = scratch().freshSubfolder("work");
  scratch().freshSubfolder("tmp");
  writeFile(work / "oxts.txt", oxtsFile);
  writeFile(work / "egi.txt", egiFile);
  writeFile(base / "stdin", control);
  ProgramOutcome outcome{navsplice::fuzz::runProgramIn(base), fileBytes(work / "navsplice.coo"),
                         fileBytes(work / "navsplice.dif")};
  FUZZ_CHECK(outcome.run.ending.text() != std::to_string(kSanitizerStatus),
             "sanitizer report: " + escaped(outcome.run.err, 4000));
  return outcome;
}

// Where two NaNs of different signs meet in one operation, which of them
// comes out is up to the operand order the compiler picks (x86 returns the
// first operand's NaN), and the fuzzing build instruments the library, not
// the program. The sign of a NaN field is therefore not compared: "-NaN"
// counts as "NaN" (fields are left-justified, so the width stays).
std::string withoutNaNSigns(std::string text) {
  for (std::size_t at = text.find("-NaN"); at != std::string::npos; at = text.find("-NaN", at)) {
    text.replace(at, 4, "NaN ");
  }
  return text;
}

std::string renderedMerge(const navsplice::SpliceResult& result) {
  std::string text;
  const navsplice::Track& rows = result.merged.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += navsplice::mergedLine(rows.time[i], rows.valuesAt(i), result.merged.flags[i]);
  }
  return text;
}

std::string renderedDifferences(const navsplice::DifferenceSeries& d) {
  std::string text;
  for (std::size_t i = 0; i < d.size(); ++i) text += navsplice::differenceLine(d.time[i], d.valuesAt(i));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t flags = in.next();
  const std::size_t oxtsCount = in.next() % kMaxRecords;
  const std::size_t egiCount = in.next() % kMaxRecords;
  const double oxtsStep = (in.next() % 16) / 8192.0;
  const double egiStep = (in.next() % 16) * 0.0005;
  navsplice::SpliceParameters parameters;
  parameters.heightColumn =
      (flags & 1) != 0 ? navsplice::HeightColumn::Eighth : navsplice::HeightColumn::Fourth;
  parameters.gapThreshold = asRead(pickValue(in));
  parameters.drapingTimeConstant = asRead(pickValue(in));
  const std::vector<double> oxtsTimes = times(in, (flags >> 1) & 3, oxtsCount, 10.0, oxtsStep);
  const std::vector<double> egiTimes = times(in, (flags >> 3) & 3, egiCount, 9.9999, egiStep);
  const std::vector<double> oxts = records(in, oxtsTimes, navsplice::kOxtsRecordWidth);
  const std::vector<double> egi = records(in, egiTimes, navsplice::kEgiRecordWidth);

  const std::string control = "egi.txt\r\noxts.txt\r\n0 0 " +
                              std::string((flags & 1) != 0 ? "F " : "T ") +
                              textOf(parameters.gapThreshold) + " " +
                              textOf(parameters.drapingTimeConstant) + "\r\n";
  const ProgramOutcome program =
      runProgram(fileOf(oxts, navsplice::kOxtsRecordWidth), fileOf(egi, navsplice::kEgiRecordWidth),
                 control);
  FUZZ_CHECK(program.run.ending.exited, "the program ended by " + program.run.ending.text());
  const std::string where = "control [" + escaped(control) + "] stderr [" + escaped(program.run.err) + "]";
  try {
    const navsplice::SpliceResult result = navsplice::splice(oxts, egi, parameters);
    FUZZ_CHECK(program.run.ending.code == 0 && program.run.err.empty(), "the library spliced; " + where);
    FUZZ_CHECK(withoutNaNSigns(program.coo) == withoutNaNSigns(renderedMerge(result)),
               "navsplice.coo differs; " + where + " program [" + escaped(program.coo) +
                   "] library [" + escaped(renderedMerge(result)) + "]");
    FUZZ_CHECK(withoutNaNSigns(program.dif) ==
                   withoutNaNSigns(renderedDifferences(result.rawDifferences)),
               "navsplice.dif differs; " + where);
  } catch (const navsplice::SpliceStop& stop) {
    FUZZ_CHECK(program.run.ending.code == kStopStatus, "a stop; " + where);
    FUZZ_CHECK(program.run.err == std::string(stop.what()) + "\r\n",
               "the library stopped with [" + std::string(stop.what()) + "]; " + where);
  } catch (const navsplice::Error&) {
    FUZZ_CHECK(egi.empty(), "an error with EGI records; " + where);
    FUZZ_CHECK(program.run.ending.code == 12 &&
                   program.run.err == "An endfile record was detected in a READ statement (unit=11).\r\n",
               "an empty EGI track; " + where);
  }
  return 0;
}
