// Micro-benchmarks of the text conventions, each next to a baseline in the
// same run:
//  - one F field of the track layout (F12.7 latitudes, F9.2 heights, F9.3
//    headings) by renderFixed and by snprintf("%*.*f");
//  - reading a 250,000-record file of seven numbers a line with InputUnit +
//    readFreeFormat, and a plain std::from_chars loop over the same bytes.
// Every benchmark checks what it times outside the timed loop: the field
// texts against the exact reference model on a sample and by checksum, the
// values read against from_chars and by count.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../../tests/support/exact_decimal.hpp"
#include "textio/fixed_field.hpp"
#include "textio/free_format.hpp"
#include "textio/input_unit.hpp"

namespace {

using navsplice::textio::FreeTarget;
using navsplice::textio::InputUnit;

// ---------------------------------------------------------------------------
// Fixed fields

struct FieldData {
  // Field width in characters and, below it, the digits after the point, as in Fw.d. Both are int
  // because snprintf's "*" takes int arguments.
  int w;
  int d;
  std::vector<double> values;
};

// Realistic values with more decimals than the field shows.
FieldData makeFieldData(int w, int d, double low, double high, std::uint64_t seed) {
  FieldData data{w, d, {}};
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(low, high);
  data.values.resize(4096);
  for (double& v : data.values) v = uniform(random);
  return data;
}

// The widest text here, such as -90.0000000, has 11 characters and fits the 12 of the field. The
// other two sets leave room as well: -180.000 takes 8 of 9.
const FieldData& latitudes() {
  static const FieldData data = makeFieldData(12, 7, -90.0, 90.0, 1);
  return data;
}
const FieldData& heights() {
  static const FieldData data = makeFieldData(9, 2, -100.0, 5000.0, 2);
  return data;
}
const FieldData& headings() {
  static const FieldData data = makeFieldData(9, 3, -180.0, 180.0, 3);
  return data;
}

// Each character multiplies the running sum by 131 before it is added, so order counts: from 0,
// "12" gives 49 * 131 + 50 = 6469 and "21" gives 6599. Passing the result back in as sum chains
// the fields of a whole set into one number, which wraps modulo 2^64.
std::uint64_t checksum(const char* text, int w, std::uint64_t sum) {
  for (int i = 0; i < w; ++i) sum = sum * 131 + static_cast<unsigned char>(text[i]);
  return sum;
}

// The renderer's texts equal the exact model's on every value of the set;
// snprintf's may differ only where the 18-digit cut decides (rarely).
bool verifyFieldData(const FieldData& data, benchmark::State& state) {
  char buffer[32];
  std::size_t printfDiffers = 0;
  for (double v : data.values) {
    const std::string expected = navsplice::testsupport::fixedFieldText(v, data.w, data.d);
    navsplice::textio::renderFixed(buffer, v, data.w, data.d);
    // Exactly w characters are taken from the buffer, without counting on a terminating NUL from
    // renderFixed.
    if (std::string(buffer, static_cast<std::size_t>(data.w)) != expected) {
      state.SkipWithError("renderFixed disagrees with the exact model");
      return false;
    }
    std::snprintf(buffer, sizeof buffer, "%*.*f", data.w, data.d, v);
    if (std::string(buffer) != expected) ++printfDiffers;
  }
  // Integer division makes the limit 4096 / 100 = 40 texts; the 41st difference rejects the
  // baseline.
  if (printfDiffers > data.values.size() / 100) {
    state.SkipWithError("snprintf baseline produced different texts");
    return false;
  }
  return true;
}

// The reference checksum is taken from the same renderer right after its texts have been verified,
// so an equal sum in the loop stands for the verified texts without comparing strings there.
void renderFixedField(benchmark::State& state, const FieldData& data) {
  if (!verifyFieldData(data, state)) return;
  char buffer[32];
  std::uint64_t reference = 0;
  for (double v : data.values) {
    navsplice::textio::renderFixed(buffer, v, data.w, data.d);
    reference = checksum(buffer, data.w, reference);
  }
  for (auto _ : state) {
    // The sum starts from 0 in every iteration, as the reference did. The checksum is part of the
    // timed work, here and in snprintfField alike, so it adds the same work to both.
    std::uint64_t sum = 0;
    for (double v : data.values) {
      navsplice::textio::renderFixed(buffer, v, data.w, data.d);
      sum = checksum(buffer, data.w, sum);
    }
    if (sum != reference) {
      state.SkipWithError("checksum changed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.values.size()));
}

// The reference comes from snprintf itself and not from renderFixed: verifyFieldData lets a few
// texts differ, and one of them would be enough to change the checksum.
void snprintfField(benchmark::State& state, const FieldData& data) {
  if (!verifyFieldData(data, state)) return;
  char buffer[32];
  std::uint64_t reference = 0;
  for (double v : data.values) {
    std::snprintf(buffer, sizeof buffer, "%*.*f", data.w, data.d, v);
    reference = checksum(buffer, data.w, reference);
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (double v : data.values) {
      std::snprintf(buffer, sizeof buffer, "%*.*f", data.w, data.d, v);
      sum = checksum(buffer, data.w, sum);
    }
    if (sum != reference) {
      state.SkipWithError("checksum changed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.values.size()));
}

void BM_RenderFixed_F12_7_Latitude(benchmark::State& state) { renderFixedField(state, latitudes()); }
void BM_Snprintf_F12_7_Latitude(benchmark::State& state) { snprintfField(state, latitudes()); }
void BM_RenderFixed_F9_2_Height(benchmark::State& state) { renderFixedField(state, heights()); }
void BM_Snprintf_F9_2_Height(benchmark::State& state) { snprintfField(state, heights()); }
void BM_RenderFixed_F9_3_Heading(benchmark::State& state) { renderFixedField(state, headings()); }
void BM_Snprintf_F9_3_Heading(benchmark::State& state) { snprintfField(state, headings()); }

BENCHMARK(BM_RenderFixed_F12_7_Latitude);
BENCHMARK(BM_Snprintf_F12_7_Latitude);
BENCHMARK(BM_RenderFixed_F9_2_Height);
BENCHMARK(BM_Snprintf_F9_2_Height);
BENCHMARK(BM_RenderFixed_F9_3_Heading);
BENCHMARK(BM_Snprintf_F9_3_Heading);

// ---------------------------------------------------------------------------
// Reading a track file

constexpr int kRecords = 250000;
constexpr int kPerRecord = 7;

// "-12.3456789" from a scaled integer.
std::string decimalText(std::int64_t scaled, int decimals) {
  const bool negative = scaled < 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -scaled : scaled);
  const std::string digits = std::to_string(magnitude);
  const auto fraction = static_cast<std::size_t>(decimals);
  std::string out;
  if (negative) out.push_back('-');
  // With no digit left for the whole part, a zero is written and the fraction is padded: -5 with 3
  // decimals gives "-0." then "00" then "5", so -0.005. Zero takes this branch too and gives
  // 0.000.
  if (digits.size() <= fraction) {
    out.append("0.");
    out.append(fraction - digits.size(), '0');
    out.append(digits);
  } else {
    // The last digits are the fraction: 480123456 with 7 decimals is cut after 2 of its 9 digits
    // and gives 48.0123456.
    out.append(digits, 0, digits.size() - fraction);
    out.push_back('.');
    out.append(digits, digits.size() - fraction, std::string::npos);
  }
  return out;
}

// The same content in three forms: on disk for the reader, in memory for the from_chars loop, and
// as parsed values that both are checked against.
struct TrackFile {
  std::string path;
  std::string bytes;
  std::vector<double> values;  // by from_chars, in file order
  // Added up in file order. Floating-point sums depend on the order of the additions, so the timed
  // loops must add in this order for their exact comparison to hold.
  double sum = 0.0;
  // The first values as scaled integers and decimals, for the exact model.
  std::vector<std::pair<std::int64_t, int>> sample;
};

// A file in the OXTS form: time, latitude, longitude, height, two attitude
// angles and the heading, CR LF line ends. Written once per run.
const TrackFile& trackFile() {
  static const TrackFile file = [] {
    TrackFile f;
    std::mt19937_64 random(2024);
    // Draws from low up to but not including high, which must be greater than low. It uses the
    // engine's raw output, which the standard fixes, instead of a distribution, so the file has
    // the same bytes with any standard library.
    auto pick = [&](std::int64_t low, std::int64_t high) {
      return low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high - low));
    };
    for (int i = 0; i < kRecords; ++i) {
      // The time column starts at 10.0 h and grows by 0.0001389 h, about half a second, per
      // record; the last one is 44.7248611.
      const std::pair<std::int64_t, int> fields[kPerRecord] = {
          {100000000 + std::int64_t{i} * 1389, 7},  // hours
          {pick(480000000, 482000000), 7},          // latitude
          {pick(115000000, 117000000), 7},          // longitude
          {pick(40000, 60000), 2},                  // height
          {pick(-5000, 5000), 3},                   // attitude angles
          {pick(-5000, 5000), 3},
          {pick(-180000, 180000), 3},               // heading
      };
      for (int k = 0; k < kPerRecord; ++k) {
        f.bytes += decimalText(fields[k].first, fields[k].second);
        f.bytes += k + 1 < kPerRecord ? " " : "\r\n";
        // The first 1000 records give 7000 pairs. They are stored in file order from the start, so
        // sample[i] belongs to values[i].
        if (i < 1000) f.sample.push_back(fields[k]);
      }
    }
    // mkstemp writes the chosen name over the six X characters, so this has to be a writable
    // array.
    char name[] = "/tmp/navsplice-bench-trackXXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < f.bytes.size()) {
      // write may take fewer bytes than offered, so each call goes on from the bytes already done.
      const ssize_t n = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    f.path = name;
    std::atexit([] { ::unlink(trackFile().path.c_str()); });
    // The reference values.
    const char* p = f.bytes.data();
    const char* end = p + f.bytes.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
      // After the last number the skipping runs over the final CR LF to the end, and there is
      // nothing left to parse.
      if (p == end) break;
      double v = 0.0;
      // from_chars does not skip leading blanks itself, hence the loop above; ptr is the first
      // character after the number, where the next round starts.
      p = std::from_chars(p, end, v).ptr;
      f.values.push_back(v);
      f.sum += v;
    }
    return f;
  }();
  return file;
}

void BM_ReadFreeFormat_TrackFile(benchmark::State& state) {
  const TrackFile& file = trackFile();
  // Checked once outside the timing: every value equals from_chars' and a
  // sample equals the exact model's nearest double.
  {
    InputUnit unit(10, navsplice::textio::CarriageReturnRule::EndsRecordData);
    unit.attachPath(file.path);
    double record[kPerRecord];
    std::vector<FreeTarget> targets;
    // The loop variable is a reference so that each target stands for an element of record. Every
    // read then overwrites record in place, and record must live as long as targets is used.
    for (double& v : record) targets.push_back(FreeTarget::real(v));
    std::size_t index = 0;
    while (
        navsplice::textio::readFreeFormat(unit, targets, navsplice::textio::EndOfData::Allowed) ==
        navsplice::textio::ReadOutcome::Complete) {
      for (double v : record) {
        // The index is tested first, so a reader that delivers too many values is reported and
        // does not run past the reference values.
        if (index >= file.values.size() || v != file.values[index]) {
          state.SkipWithError("reader disagrees with from_chars");
          return;
        }
        ++index;
      }
    }
    // The loop above ends on any outcome other than Complete, so a reader that stopped early would
    // go unnoticed without this count.
    if (index != file.values.size()) {
      state.SkipWithError("reader did not read every value");
      return;
    }
    for (std::size_t i = 0; i < file.sample.size(); ++i) {
      const auto [scaled, decimals] = file.sample[i];
      const auto magnitude = static_cast<std::uint64_t>(scaled < 0 ? -scaled : scaled);
      // The angle and heading columns can draw 0; such a value is not put to the model.
      if (magnitude == 0) continue;
      const auto nearest =
          navsplice::testsupport::nearestDouble(std::to_string(magnitude), -decimals);
      const double expected = scaled < 0 ? -nearest.value : nearest.value;
      // The reference value is tested here, and the loop above has shown the reader's value to be
      // equal, so this covers both.
      if (file.values[i] != expected) {
        state.SkipWithError("reader disagrees with the exact model");
        return;
      }
    }
  }
  for (auto _ : state) {
    // Making the unit, attaching the path and building the targets are inside the timed loop, so
    // an iteration is a complete read of the file from its start.
    InputUnit unit(10, navsplice::textio::CarriageReturnRule::EndsRecordData);
    unit.attachPath(file.path);
    double record[kPerRecord];
    std::vector<FreeTarget> targets;
    for (double& v : record) targets.push_back(FreeTarget::real(v));
    double sum = 0.0;
    int records = 0;
    while (
        navsplice::textio::readFreeFormat(unit, targets, navsplice::textio::EndOfData::Allowed) ==
        navsplice::textio::ReadOutcome::Complete) {
      for (double v : record) sum += v;
      ++records;
    }
    // An exact comparison of the sums is right here: equal doubles added in the same order give
    // the same result.
    if (records != kRecords || sum != file.sum) {
      state.SkipWithError("records or checksum changed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes.size()));
}

// The baseline parses the bytes already in memory, so its time contains no file access. It needs
// no separate check beforehand, since count and sum are compared with the reference in every
// iteration.
void BM_FromChars_TrackBytes(benchmark::State& state) {
  const TrackFile& file = trackFile();
  for (auto _ : state) {
    const char* p = file.bytes.data();
    const char* end = p + file.bytes.size();
    double sum = 0.0;
    std::size_t count = 0;
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
      if (p == end) break;
      double v = 0.0;
      p = std::from_chars(p, end, v).ptr;
      sum += v;
      ++count;
    }
    if (count != file.values.size() || sum != file.sum) {
      state.SkipWithError("from_chars count or checksum changed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Both reading benchmarks count the same number of bytes per iteration, which makes their bytes
  // per second comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes.size()));
}

// One iteration covers all 1,750,000 values, hence milliseconds.
BENCHMARK(BM_ReadFreeFormat_TrackFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars_TrackBytes)->Unit(benchmark::kMillisecond);

}  // namespace
