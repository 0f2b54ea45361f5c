// _navsplice: the merge library seen from Python. It checks the arrays it is
// given (the package around it converts array-likes first), runs the reading
// and the merge without the GIL, and hands the result's tables back as numpy
// structured arrays. Only the public headers of the library are used.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <navsplice/formats.hpp>
#include <navsplice/splice.hpp>

namespace py = pybind11;

namespace {

// One row of each table, as numpy sees it (field names are the Python ones).
struct MergedRow {
  double time, lat, lon, height, att1, att2, heading;
  std::int32_t flag;
};
struct DifferenceRow {
  double time, lat, lon, height, att1, att2, heading;
};
struct GapRow {
  double start, end, seconds;
  std::int64_t draped_samples;
  // The corrections at the gap's start and end (metres north, east, up and
  // degrees of heading) and the closing error in metres; NaN where none.
  double start_north, start_east, start_up, start_heading;
  double end_north, end_east, end_up, end_heading;
  double closing_error;
};


using Records = py::array_t<double, py::array::c_style>;

// The exceptions of the package (navsplice._errors), looked up when first
// raised so that the module can be imported before the package is complete.
py::object errorClass(const char* name) {
  return py::module_::import("navsplice._errors").attr(name);
}

void raise(const py::object& exception) {
  PyErr_SetObject(exception.get_type().ptr(), exception.ptr());
}

py::list linesOf(const navsplice::TrackFileError& error) {
  py::list lines;
  for (const std::string& line : error.lines()) lines.append(line);
  return lines;
}

// A (rows, width) float64 C-contiguous array, or a TypeError / ValueError
// naming the argument. The package converts before it calls; this guards
// direct calls.
std::span<const double> recordsOf(const py::array& array, std::size_t width, const char* name) {
  if (!Records::check_(array)) {
    throw py::type_error(std::string(name) + ": expected a C-contiguous float64 array");
  }
  if (array.ndim() != 2 || static_cast<std::size_t>(array.shape(1)) != width) {
    throw py::value_error(std::string(name) + ": expected shape (N, " + std::to_string(width) +
                          ")");
  }
  const auto rows = static_cast<std::size_t>(array.shape(0));
  return {static_cast<const double*>(array.data()), rows * width};
}

// The numbers of a track file as an (N, width) array that owns them: the
// vector moves into a capsule, nothing is copied.
py::array ownedRecords(std::vector<double> numbers, std::size_t width) {
  const std::size_t rows = numbers.size() / width;
  auto* owned = new std::vector<double>(std::move(numbers));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return Records({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)},
                 owned->data(), owner);
}

// The diagnostic names a unit; the error says the file and its line too.
[[noreturn]] void raiseFileError(const navsplice::TrackFileError& error, const std::string& path) {
  raise(errorClass("TrackFileError")(linesOf(error), error.status(), path,
                                     error.line() > 0 ? py::object(py::int_(error.line()))
                                                      : py::object(py::none()),
                                     error.reason()));
  throw py::error_already_set();
}

// A track file read alone (navsplice::readTrackFile): strict, or as the
// program's --lenient reads it (CSV with a header found by its first line).
py::array readTrack(const std::string& path, const std::string& kind, const std::string& columns,
                    const std::string& timeFormat, std::optional<long> gpsWeek,
                    std::optional<std::int64_t> dayStartUnix, bool strict) {
  if (kind != "oxts" && kind != "egi") {
    throw py::value_error("kind must be \"oxts\" or \"egi\", not \"" + kind + "\"");
  }
  const bool oxts = kind == "oxts";
  navsplice::TrackFileOptions options;
  options.reading = strict ? navsplice::TrackReading::Strict : navsplice::TrackReading::Lenient;
  options.columns = columns;
  options.timeFormat = timeFormat;
  options.gpsWeek = gpsWeek;
  options.dayStartUnix = dayStartUnix;
  navsplice::TrackFileContents contents;
  try {
    py::gil_scoped_release released;
    contents = navsplice::readTrackFile(
        path, oxts ? navsplice::TrackFileKind::Oxts : navsplice::TrackFileKind::Egi, options);
  } catch (const navsplice::TrackFileError& error) {
    raiseFileError(error, path);
  }
  return ownedRecords(std::move(contents.numbers),
                      oxts ? navsplice::kOxtsRecordWidth : navsplice::kEgiRecordWidth);
}

// The rows of one table in memory of their own, filled without the GIL and
// then handed to numpy as they are. As numpy does for its own arrays, a
// large table asks for transparent huge pages (where the system gives them
// on request): a fresh table then costs a few page faults, not one every
// 4 KiB.
template <class Row>
class RowBuffer {
 public:
  RowBuffer() = default;
  explicit RowBuffer(std::size_t count)
      : rows_(static_cast<Row*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(Row)))),
        count_(count) {
    if (rows_ == nullptr) throw std::bad_alloc();
    adviseHugePages(rows_.get(), count * sizeof(Row));
  }

  Row* rows() { return rows_.get(); }

  // A one-dimensional array of the rows that owns them (with the GIL).
  py::array_t<Row> toArray() && {
    if (rows_ == nullptr) return py::array_t<Row>(0);
    py::capsule owner(rows_.get(), [](void* rows) { std::free(rows); });
    return py::array_t<Row>(static_cast<py::ssize_t>(count_), rows_.release(), owner);
  }

 private:
  static void adviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    if (bytes < 2 * kHugePage) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }

  struct Free {
    void operator()(Row* rows) const { std::free(rows); }
  };
  std::unique_ptr<Row, Free> rows_;
  std::size_t count_ = 0;
};

template <class Row>
void fillChannels(Row& row, double time, const navsplice::ChannelValues& values) {
  row.time = time;
  row.lat = values[0];
  row.lon = values[1];
  row.height = values[2];
  row.att1 = values[3];
  row.att2 = values[4];
  row.heading = values[5];
}

// Calls fill(from, to) on [0, middle) here and on [middle, count) on a
// second thread, for a table large enough to gain from one; else
// fill(0, count). A failure of either is raised once both have ended.
template <class Fill>
void fillInTwoHalves(std::size_t count, const Fill& fill) {
  constexpr std::size_t kRowsWorthAThread = std::size_t{1} << 16;
  if (count < kRowsWorthAThread) {
    fill(0, count);
    return;
  }
  const std::size_t middle = count / 2;
  std::exception_ptr failure;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        fill(middle, count);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    fill(0, count);  // no thread to be had: all here
    return;
  }
  try {
    fill(0, middle);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

RowBuffer<DifferenceRow> differenceTable(const navsplice::TrackView& series) {
  RowBuffer<DifferenceRow> table(series.size());
  DifferenceRow* rows = table.rows();
  fillInTwoHalves(series.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) fillChannels(rows[i], series.time[i], series.valuesAt(i));
  });
  return table;
}

RowBuffer<MergedRow> mergedTable(const navsplice::MergedRows& merged) {
  RowBuffer<MergedRow> table(merged.size());
  MergedRow* rows = table.rows();
  // Each half walks the rows in output order (cheap) and computes only its
  // own (a draped row's values are an interpolation).
  fillInTwoHalves(merged.size(), [&](std::size_t from, std::size_t to) {
    std::size_t i = 0;
    merged.forEach([&](navsplice::MergedRows::Row at) {
      if (i >= from && i < to) {
        // Value-initialised, so the padding after the flag is zero too and
        // copied with the row: equal tables give equal bytes.
        MergedRow row{};
        fillChannels(row, merged.time(at), merged.values(at));
        row.flag = static_cast<std::int32_t>(at.flag);
        std::memcpy(static_cast<void*>(&rows[i]), &row, sizeof row);
      }
      ++i;
    });
  });
  return table;
}

// Fills the result's tables straight from the merge's views, as the merge
// shows them: the raw differences when the EGI records are matched (they
// are smoothed in place afterwards), the merged track and the smoothed
// differences at the end; each large table in two halves on two threads.
// No copy of the library's own is made on the way.
class TableHooks final : public navsplice::SpliceHooks {
 public:
  TableHooks() = default;
  // For a pair of files: the OXTS file and its lines, for the line that
  // follows a time inversion.
  TableHooks(const navsplice::TrackFileRecords& records, std::string oxtsPath)
      : records_(&records), oxtsPath_(std::move(oxtsPath)) {}

  void oxtsTimeRunsBackwards(navsplice::TrackView oxts, std::size_t sample) override {
    if (records_ == nullptr) return;
    const std::size_t line = records_->oxtsLineOf(sample);
    inversion = oxtsPath_ + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                ": the time runs backwards from " + shortest(oxts.time[sample - 1]) + " to " +
                shortest(oxts.time[sample]) + " h";
  }
  void readingEgi() override { readingEgiFile = true; }
  void egiMatched(navsplice::TrackView /*egi*/, navsplice::TrackView differences,
                  bool readingEndedEarly) override {
    if (!readingEndedEarly) rawRows = differenceTable(differences);
  }
  void merged(const navsplice::MergedRows& rows, std::span<const navsplice::Gap> /*gaps*/,
              const navsplice::MergeSummary& /*summary*/) override {
    mergedRows = mergedTable(rows);
    smoothedRows = differenceTable(rows.smoothed());
  }

  RowBuffer<DifferenceRow> rawRows;
  RowBuffer<DifferenceRow> smoothedRows;
  RowBuffer<MergedRow> mergedRows;
  bool readingEgiFile = false;
  std::optional<std::string> inversion;  // where the OXTS time ran backwards

 private:
  // The shortest text that reads back as the same double.
  static std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
  }

  const navsplice::TrackFileRecords* records_ = nullptr;
  std::string oxtsPath_;
};

py::array_t<GapRow> gapTable(const std::vector<navsplice::Gap>& gaps) {
  py::array_t<GapRow> table(static_cast<py::ssize_t>(gaps.size()));
  GapRow* rows = table.mutable_data();
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const navsplice::Gap& g = gaps[i];
    rows[i] = {g.start, g.end, g.seconds, static_cast<std::int64_t>(g.drapedSamples),
               g.startCorrection.north, g.startCorrection.east, g.startCorrection.up,
               g.startCorrection.heading, g.endCorrection.north, g.endCorrection.east,
               g.endCorrection.up, g.endCorrection.heading, g.closingError};
  }
  return table;
}

py::dict reportOf(const navsplice::SpacingReport& report) {
  py::dict d;
  d["count"] = report.count;
  d["first_time"] = report.firstTime;
  d["last_time"] = report.lastTime;
  d["average_spacing"] = report.averageSpacing;
  d["largest_spacing"] = report.largestSpacing;
  d["time_at_largest"] = report.timeAtLargest;
  return d;
}

navsplice::SpliceParameters parametersOf(double gapThreshold, double timeConstant,
                                         int heightColumn, std::size_t maxRecords) {
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = gapThreshold;
  parameters.drapingTimeConstant = timeConstant;
  parameters.maxRecords = maxRecords;
  if (heightColumn == 4) {
    parameters.heightColumn = navsplice::HeightColumn::Fourth;
  } else if (heightColumn == 8) {
    parameters.heightColumn = navsplice::HeightColumn::Eighth;
  } else {
    throw py::value_error("height_column must be 4 or 8, not " + std::to_string(heightColumn));
  }
  return parameters;
}

// The tables of a merge, as the package's SpliceResult takes them.
py::dict tablesOf(TableHooks& hooks, const navsplice::SpliceOutcome& outcome) {
  py::dict tables;
  tables["merged"] = std::move(hooks.mergedRows).toArray();
  tables["raw_differences"] = std::move(hooks.rawRows).toArray();
  tables["smoothed_differences"] = std::move(hooks.smoothedRows).toArray();
  tables["gaps"] = gapTable(outcome.gaps);
  py::dict summary;
  summary["egi_records_written"] = outcome.summary.egiRecordsWritten;
  summary["draped_samples"] = outcome.summary.drapedSamples;
  summary["gap_percentage"] = outcome.summary.gapPercentage;
  tables["summary"] = summary;
  tables["oxts_report"] = reportOf(outcome.oxtsReport);
  tables["egi_report"] = reportOf(outcome.egiReport);
  return tables;
}

py::dict spliceArrays(const py::array& oxts, const py::array& egi, double gapThreshold,
                      double timeConstant, int heightColumn, bool strict,
                      std::size_t maxRecords) {
  navsplice::SpliceParameters parameters =
      parametersOf(gapThreshold, timeConstant, heightColumn, maxRecords);
  parameters.strict = strict;
  const std::span<const double> oxtsRecords = recordsOf(oxts, navsplice::kOxtsRecordWidth, "oxts");
  const std::span<const double> egiRecords = recordsOf(egi, navsplice::kEgiRecordWidth, "egi");

  // The arrays stay referenced by the caller while the GIL is released.
  TableHooks hooks;
  navsplice::SpliceOutcome outcome;
  {
    py::gil_scoped_release released;
    navsplice::MemoryRecordSource<navsplice::kOxtsRecordWidth> oxtsSource(oxtsRecords);
    navsplice::MemoryRecordSource<navsplice::kEgiRecordWidth> egiSource(egiRecords);
    outcome = navsplice::splice(oxtsSource, egiSource, parameters, hooks);
  }
  return tablesOf(hooks, outcome);
}

// A pair of track files read as the program's command-line form reads them
// (strict: the files swapped, every record checked, the first fault raised
// with its FILE:LINE; else its --lenient reading) and spliced, the EGI file
// read ahead while the OXTS track loads. A file that cannot be read raises
// TrackFileError naming it; a time inversion's stop carries its file and
// line.
py::dict spliceFiles(const std::string& oxtsPath, const std::string& egiPath,
                     double gapThreshold, double timeConstant, int heightColumn, bool strict,
                     std::size_t maxRecords) {
  const navsplice::SpliceParameters parameters =
      parametersOf(gapThreshold, timeConstant, heightColumn, maxRecords);
  std::optional<TableHooks> hooks;
  navsplice::SpliceOutcome outcome;
  const std::string* reading = &oxtsPath;
  try {
    py::gil_scoped_release released;
    const navsplice::TrackFile oxts(oxtsPath, navsplice::kOxtsUnit);
    reading = &egiPath;
    const navsplice::TrackFile egi(egiPath, navsplice::kEgiUnit);
    reading = &oxtsPath;
    navsplice::TrackFileRecords records(
        oxts, egi, strict ? navsplice::TrackReading::Strict : navsplice::TrackReading::Lenient);
    hooks.emplace(records, oxtsPath);
    outcome = navsplice::splice(records.oxts(), records.egi(), parameters, *hooks);
  } catch (const navsplice::TrackFileError& error) {
    raiseFileError(error, hooks && hooks->readingEgiFile ? egiPath : *reading);
  } catch (const navsplice::RecordLimitStop&) {
    throw;
  } catch (const navsplice::SpliceStop& stop) {
    if (!hooks || !hooks->inversion) throw;
    raise(errorClass("SpliceStop")(stop.what(), stop.inversionTime(), *hooks->inversion));
    throw py::error_already_set();
  }
  return tablesOf(*hooks, outcome);
}

// For the benchmark: seconds of each of `repeats` calls of the library's
// splice on the same arrays as splice() takes, each with the release of its
// result, in this process, so that the module is compared with the library
// under the same allocator and the same load. keep: the in-memory splice
// that keeps every table; else the merge alone, its hooks keeping nothing
// (the floor under any caller).
std::vector<double> librarySeconds(const py::array& oxts, const py::array& egi,
                                   double gapThreshold, double timeConstant, int repeats,
                                   bool keep) {
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = gapThreshold;
  parameters.drapingTimeConstant = timeConstant;
  const std::span<const double> oxtsRecords = recordsOf(oxts, navsplice::kOxtsRecordWidth, "oxts");
  const std::span<const double> egiRecords = recordsOf(egi, navsplice::kEgiRecordWidth, "egi");
  std::vector<double> seconds;
  py::gil_scoped_release released;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (keep) {
      const navsplice::SpliceResult result = navsplice::splice(oxtsRecords, egiRecords, parameters);
    } else {
      navsplice::MemoryRecordSource<navsplice::kOxtsRecordWidth> oxtsSource(oxtsRecords);
      navsplice::MemoryRecordSource<navsplice::kEgiRecordWidth> egiSource(egiRecords);
      navsplice::SpliceHooks nothingKept;
      navsplice::splice(oxtsSource, egiSource, parameters, nothingKept);
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return seconds;
}

// The library's local offsets for rows of (lat, lon, height): each
// difference at its EGI position as metres north, east and up, an (N, 3)
// array; the conversion of the gap figures, without the GIL.
py::array localOffsets(const py::array& egi, const py::array& differences) {
  constexpr std::size_t kWidth = 3;
  const std::span<const double> positions = recordsOf(egi, kWidth, "egi_positions");
  const std::span<const double> deltas = recordsOf(differences, kWidth, "differences");
  if (positions.size() != deltas.size()) {
    throw py::value_error("egi_positions and differences must have the same number of rows");
  }
  const std::size_t rows = positions.size() / kWidth;
  Records offsets({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(kWidth)});
  double* out = offsets.mutable_data();
  {
    py::gil_scoped_release released;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t at = i * kWidth;
      const navsplice::ChannelValues position{positions[at], positions[at + 1],
                                              positions[at + 2], 0.0, 0.0, 0.0};
      const navsplice::ChannelValues delta{deltas[at], deltas[at + 1], deltas[at + 2],
                                           0.0, 0.0, 0.0};
      const navsplice::GapCorrection offset = navsplice::localOffset(position, delta);
      out[at] = offset.north;
      out[at + 1] = offset.east;
      out[at + 2] = offset.up;
    }
  }
  return offsets;
}

navsplice::ChannelValues channelsOf(const DifferenceRow& row) {
  return {row.lat, row.lon, row.height, row.att1, row.att2, row.heading};
}
navsplice::ChannelValues channelsOf(const MergedRow& row) {
  return {row.lat, row.lon, row.height, row.att1, row.att2, row.heading};
}

// Writes the rows of a table to a file with the library's line renderer, in
// blocks of lines. Returns errno of the first failure, 0 when all went out.
template <class Row, class Render>
int writeLines(const std::string& path, const Row* rows, std::size_t count, Render render) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  std::string block;
  int failure = 0;
  for (std::size_t i = 0; i < count && failure == 0; ++i) {
    block += render(rows[i]);
    if (block.size() >= (1u << 16) || i + 1 == count) {
      if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) failure = errno;
      block.clear();
    }
  }
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  if (failure != 0 && errno == 0) failure = EIO;
  return failure;
}

template <class Row, class Render>
void writeTable(const std::string& path, const py::array_t<Row, py::array::c_style>& table,
                Render render) {
  if (table.ndim() != 1) throw py::value_error("expected a table of one dimension");
  const Row* rows = table.data();
  const auto count = static_cast<std::size_t>(table.shape(0));
  int failure = 0;
  {
    py::gil_scoped_release released;
    failure = writeLines(path, rows, count, render);
  }
  if (failure != 0) {
    errno = failure;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
}

void writeMerged(const std::string& path, const py::array_t<MergedRow, py::array::c_style>& table) {
  writeTable(path, table, [](const MergedRow& row) {
    const auto flag = row.flag == 0 ? navsplice::RowFlag::Egi : navsplice::RowFlag::Draped;
    return navsplice::mergedLine(row.time, channelsOf(row), flag);
  });
}

void writeDifferences(const std::string& path,
                      const py::array_t<DifferenceRow, py::array::c_style>& table) {
  writeTable(path, table, [](const DifferenceRow& row) {
    return navsplice::differenceLine(row.time, channelsOf(row));
  });
}

// The tables of a result as the library's result, for its writers.
navsplice::SpliceResult resultOf(const py::array_t<MergedRow, py::array::c_style>& merged,
                                 const py::array_t<DifferenceRow, py::array::c_style>& raw,
                                 const py::array_t<DifferenceRow, py::array::c_style>& smoothed,
                                 const py::array_t<GapRow, py::array::c_style>& gaps,
                                 const py::dict& summary) {
  navsplice::SpliceResult result;
  const auto rowsOf = [](const auto& table) {
    return std::span(table.data(), static_cast<std::size_t>(table.shape(0)));
  };
  result.merged.rows.reserve(rowsOf(merged).size());
  result.merged.flags.reserve(rowsOf(merged).size());
  result.rawDifferences.reserve(rowsOf(raw).size());
  result.smoothedDifferences.reserve(rowsOf(smoothed).size());
  for (const MergedRow& row : rowsOf(merged)) {
    result.merged.rows.append(row.time, channelsOf(row));
    result.merged.flags.push_back(row.flag == 0 ? navsplice::RowFlag::Egi
                                                : navsplice::RowFlag::Draped);
  }
  for (const DifferenceRow& row : rowsOf(raw)) result.rawDifferences.append(row.time, channelsOf(row));
  for (const DifferenceRow& row : rowsOf(smoothed)) {
    result.smoothedDifferences.append(row.time, channelsOf(row));
  }
  for (const GapRow& row : rowsOf(gaps)) {
    navsplice::Gap gap;
    gap.start = row.start;
    gap.end = row.end;
    gap.seconds = row.seconds;
    gap.drapedSamples = static_cast<std::size_t>(row.draped_samples);
    gap.startCorrection = {row.start_north, row.start_east, row.start_up, row.start_heading};
    gap.endCorrection = {row.end_north, row.end_east, row.end_up, row.end_heading};
    gap.closingError = row.closing_error;
    result.gaps.push_back(gap);
  }
  result.summary.egiRecordsWritten = summary["egi_records_written"].cast<int>();
  result.summary.drapedSamples = summary["draped_samples"].cast<int>();
  result.summary.gapPercentage = summary["gap_percentage"].cast<double>();
  return result;
}

// The library's output formats for the tables of a result; date: (year,
// month, day) or None.
std::vector<std::string> writeOutputs(const std::string& folder, const std::string& name,
                                      const std::vector<std::string>& formats,
                                      const py::object& date,
                                      const py::array_t<MergedRow, py::array::c_style>& merged,
                                      const py::array_t<DifferenceRow, py::array::c_style>& raw,
                                      const py::array_t<DifferenceRow, py::array::c_style>& smoothed,
                                      const py::array_t<GapRow, py::array::c_style>& gaps,
                                      const py::dict& summary) {
  navsplice::OutputSettings settings;
  if (!date.is_none()) {
    const auto [year, month, day] = date.cast<std::tuple<int, int, int>>();
    settings.date = navsplice::CalendarDate{year, month, day};
  }
  const navsplice::SpliceResult result = resultOf(merged, raw, smoothed, gaps, summary);
  py::gil_scoped_release released;
  return navsplice::writeOutputFiles(result, folder, name, formats, settings);
}

}  // namespace

PYBIND11_MODULE(_navsplice, m) {
  m.doc() = "The merge library of navsplice; use the package navsplice, not this module.";
  PYBIND11_NUMPY_DTYPE(MergedRow, time, lat, lon, height, att1, att2, heading, flag);
  PYBIND11_NUMPY_DTYPE(DifferenceRow, time, lat, lon, height, att1, att2, heading);
  PYBIND11_NUMPY_DTYPE(GapRow, start, end, seconds, draped_samples, start_north, start_east,
                       start_up, start_heading, end_north, end_east, end_up, end_heading,
                       closing_error);

  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const navsplice::TrackFileError& error) {
      raise(errorClass("TrackFileError")(linesOf(error), error.status()));
    } catch (const navsplice::TrackProblemError& error) {
      const navsplice::TrackProblem& problem = error.problem();
      raise(errorClass("TrackProblemError")(
          problem.file, problem.line > 0 ? py::object(py::int_(problem.line)) : py::none(),
          problem.text));
    } catch (const navsplice::RecordLimitStop& error) {
      // The library's text names no parameter: this module's follows it.
      raise(errorClass("SpliceStop")(error.what(), py::none(),
                                     "max_records=" + std::to_string(error.limit()) +
                                         " is the limit (raise it, or give 0 for none)"));
    } catch (const navsplice::SpliceStop& error) {
      py::object time = py::none();
      if (error.inversionTime()) time = py::float_(*error.inversionTime());
      raise(errorClass("SpliceStop")(error.what(), time));
    } catch (const navsplice::Error& error) {
      raise(errorClass("Error")(error.what()));
    } catch (const std::invalid_argument& error) {
      // The library's word for a track without records.
      raise(errorClass("Error")(error.what()));
    } catch (const std::system_error& error) {
      // An output file that cannot be written.
      raise(py::module_::import("builtins").attr("OSError")(error.code().value(), error.what()));
    }
  });

  m.def("read_track", &readTrack, py::arg("path"), py::arg("kind"), py::arg("columns") = "",
        py::arg("time_format") = "hours", py::arg("gps_week") = py::none(),
        py::arg("day_start_unix") = py::none(), py::arg("strict") = false,
        "Reads a track file with the program's reader: an (N, 7) or (N, 8) float64 array.");
  m.def("splice", &spliceArrays, py::arg("oxts"), py::arg("egi"), py::arg("gap_threshold"),
        py::arg("time_constant"), py::arg("height_column"), py::arg("strict") = false,
        py::arg("max_records") = navsplice::kDesignedMaxRecords,
        "Splices two (N, 7) and (M, 8) C-contiguous float64 arrays; returns the tables.");
  m.def("splice_files", &spliceFiles, py::arg("oxts_path"), py::arg("egi_path"),
        py::arg("gap_threshold"), py::arg("time_constant"), py::arg("height_column"),
        py::arg("strict"), py::arg("max_records"),
        "Reads two track files as the program's command-line form does and splices them; "
        "returns the tables.");
  m.def("local_offsets", &localOffsets, py::arg("egi_positions"), py::arg("differences"),
        "Differences (N, 3: lat, lon, height) at EGI positions (N, 3) as metres north, east, "
        "up (N, 3), as the gap figures convert them.");
  m.def("write_outputs", &writeOutputs, py::arg("folder"), py::arg("name"), py::arg("formats"),
        py::arg("date"), py::arg("merged"), py::arg("raw"), py::arg("smoothed"), py::arg("gaps"),
        py::arg("summary"));
  m.def("write_merged", &writeMerged, py::arg("path"), py::arg("table"),
        "Writes a merged table as the program's merged-track file.");
  m.def("write_differences", &writeDifferences, py::arg("path"), py::arg("table"),
        "Writes a difference table as the program's difference file.");
  m.def("_library_seconds", &librarySeconds, py::arg("oxts"), py::arg("egi"),
        py::arg("gap_threshold"), py::arg("time_constant"), py::arg("repeats"),
        py::arg("keep") = true,
        "For benchmarks: seconds of each of REPEATS library splices, results released "
        "(keep=False: the merge alone, keeping no table).");
  m.attr("merged_dtype") = py::dtype::of<MergedRow>();
  m.attr("difference_dtype") = py::dtype::of<DifferenceRow>();
  m.attr("gap_dtype") = py::dtype::of<GapRow>();
  m.attr("oxts_record_width") = navsplice::kOxtsRecordWidth;
  m.attr("egi_record_width") = navsplice::kEgiRecordWidth;
}
