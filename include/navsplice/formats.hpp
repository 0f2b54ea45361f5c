// The track file formats: reading track files with the program's exact
// reader, and the rows of its fixed-layout output files.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navsplice/splice.hpp"

namespace navsplice {

// Unit numbers of the track files, named in their diagnostics.
inline constexpr int kOxtsUnit = 10;
inline constexpr int kEgiUnit = 11;

// A track file, looked up once and, when it is an ordinary file, opened
// once: everything read from it later goes through what was opened here,
// whatever happens to its name meanwhile. A FIFO or a device is opened at
// its first read, so that a writer that feeds the files one after the other
// is never kept waiting.
class TrackFile {
 public:
  // Raises TrackFileError (the missing-file diagnostic of `unitNumber`) when
  // nothing of that name exists. Any other failure (a directory, no
  // permission to read) is raised by the first read, as the reader's
  // diagnostic.
  TrackFile(std::string path, int unitNumber);
  ~TrackFile();
  TrackFile(TrackFile&&) noexcept;
  TrackFile& operator=(TrackFile&&) noexcept;

  const std::string& path() const;
  int unitNumber() const;
  // The size of an ordinary file; 0 for anything else.
  std::uint64_t size() const;
  // Whether `path` names this very file (same device and inode), also
  // through a link or another name.
  bool isSameFileAs(const std::string& path) const;
  // The SHA-256 of an ordinary file's bytes as opened (64 lower-case hex
  // digits), read through its own descriptor; nothing for anything else,
  // whose bytes can be read only once.
  std::optional<std::string> sha256() const;

  struct Opened;  // what the lookup found, for the readers
  const Opened& opened() const { return *opened_; }

 private:
  std::unique_ptr<Opened> opened_;
};

// How the records of the track files are read. Designed: as the program
// always read them (records may span lines, values left out keep their
// start values, a partial last record ends the data). Strict: one record a
// line, blank lines skipped; a line with another count of numbers, text
// where a number is expected, a partial last record, a value that is NaN or
// infinite, a time of 100 h or more or a negative one, an EGI time smaller
// than the one before raise TrackProblemError.
// Lenient: the designed reading, but a file whose first line holds field
// names is read as CSV with a header, as in the strict reading.
enum class TrackReading { Designed, Strict, Lenient };

// The columns of track files that are CSV with a header, as
// "time=NAME,lat=NAME,..." (names or numbers from 1; roll, pitch and
// heading may be "none", read as 0); fields not given are found by their
// usual names (time/gps_time/utc/timestamp, lat/latitude,
// lon/lng/long/longitude, height/alt/altitude/ele, roll/att1, pitch/att2,
// heading/yaw/azimuth/course/att3, and the EGI's
// height2/height_b/ellipsoidal_height).
struct TrackColumns {
  std::string oxts;
  std::string egi;
};

// What the times of the track files count: "hours" (the designed base),
// "seconds-of-day" (UTC), "gps-week-seconds" (GPS time; gpsWeek gives the
// week of the first record, else GPS-UTC is taken as the latest leap
// seconds), "unix" (UTC), "iso8601" (texts such as
// 2024-03-01T16:30:00.014Z: the time field of a plain-number file is then
// the line's first field, or its first two for a date and a time separated
// by a space). Other than hours, both tracks are put on one time line:
// hours from 00:00 UTC of the first OXTS record's day, on which a midnight
// crossing or a week rollover counts on. An ISO 8601 time becomes hours as
// seconds = the exact decimal value of (whole seconds from that day's
// start, plus the fraction) rounded once, then seconds / 3600 rounded once.
struct TrackTimes {
  std::string oxts = "hours";
  std::string egi = "hours";
  std::optional<long> gpsWeek;
};

// Why the time bases cannot be read together, or nothing: an unknown name;
// OXTS times in hours beside EGI times of another base (they give no day to
// count from); GPS week seconds without the week beside Unix or ISO 8601
// times; OXTS seconds of the day beside EGI times of a base other than
// hours or seconds of the day (no date). TrackFileRecords and
// checkTrackFiles raise Error with this text.
std::optional<std::string> timeBasesProblem(const TrackTimes& times);

// Checks two track files as the strict reading of the command-line form
// does, to their ends (the OXTS times in order too), without splicing:
// CSV with a header found and read with `columns`, the times read in their
// bases. Returns the problems found in file order, at most maxProblems of
// them, the files swapped first. Raises Error for time bases that cannot be
// read together.
std::vector<TrackProblem> checkTrackFiles(const std::string& oxtsPath, const std::string& egiPath,
                                          const TrackColumns& columns, const TrackTimes& times,
                                          std::size_t maxProblems = 100);
// The same with the usual column names and times in hours.
std::vector<TrackProblem> checkTrackFiles(const std::string& oxtsPath, const std::string& egiPath,
                                          std::size_t maxProblems = 100);

// The records of the OXTS and EGI files of a run, read with the program's
// exact reader. The plain lines of ordinary files are read ahead, from the
// start, on a second core (the EGI file while the OXTS track loads).
// Values a file leaves out (nulls, a slash) are 0 in an OXTS record and
// keep the previous line's value in an EGI record; of the first EGI record
// only its two heights stay for the next. The sources raise TrackFileError.
class TrackFileRecords {
 public:
  // Not Designed: a file whose first line holds field names separated by
  // commas, semicolons or tabs is read as CSV with a header (a column that
  // cannot be found raises TrackProblemError). Strict: the files swapped
  // (the OXTS file's first line holds 8 numbers and the EGI file's 7, in
  // their first 64 KiB) raise TrackProblemError here, before anything else
  // is read, as the program's command-line form reads a pair. Times in ISO
  // 8601 are read one record a line in every reading (the designed reader
  // takes numbers only), the values checked in the strict one. Time bases
  // that cannot be read together raise Error (timeBasesProblem).
  TrackFileRecords(const TrackFile& oxts, const TrackFile& egi,
                   TrackReading reading = TrackReading::Designed,
                   const TrackColumns& columns = {}, const TrackTimes& times = {});
  ~TrackFileRecords();
  TrackFileRecords(const TrackFileRecords&) = delete;
  TrackFileRecords& operator=(const TrackFileRecords&) = delete;

  RecordSource<kOxtsRecordWidth>& oxts();
  RecordSource<kEgiRecordWidth>& egi();
  // The line of OXTS record `k` (from 0) read so far (in the lenient
  // reading of a record over several lines, its last); 0 when the reading
  // does not tell (TrackReading::Designed).
  std::size_t oxtsLineOf(std::size_t k) const;
  // How each file is read, in words: "plain numbers", or "CSV with a
  // header (',' separated): time=NAME lat=NAME ...".
  std::string oxtsReadAs() const;
  std::string egiReadAs() const;
  // 00:00 UTC of the first OXTS record's day as Unix seconds, when the time
  // bases give the date (after the OXTS track was read).
  std::optional<double> dayStartUnix() const;
  // 00:00 UTC of that day as GPS week seconds, when the OXTS times are GPS
  // week seconds without the week (no date; GPS-UTC taken as the latest leap
  // seconds, as for the times).
  std::optional<double> dayStartInGpsWeek() const;

 private:
  struct Sources;
  std::unique_ptr<Sources> sources_;
};

// Reads a whole track file with the program's reader: records of
// kOxtsRecordWidth or kEgiRecordWidth numbers, returned one after the other,
// values left out as above. Raises TrackFileError (diagnostics name unit 10
// for OXTS and 11 for EGI files, as the program's do).
std::vector<double> readOxtsFile(const std::string& path);
std::vector<double> readEgiFile(const std::string& path);

enum class TrackFileKind { Oxts, Egi };

// How one track file is read on its own, as a file of a pair is read by
// TrackFileRecords: the reading, the columns of a CSV file, what its times
// count. Other than hours the times go onto a time line of this file alone:
// hours from 00:00 UTC of its own first record's day (for an EGI file too),
// or of the day that starts at dayStartUnix (Unix seconds, a multiple of
// 86400) for times with a date (unix, iso8601, gps-week-seconds with the
// week). In the strict reading the times of an OXTS file must not run
// backwards either.
struct TrackFileOptions {
  TrackReading reading = TrackReading::Designed;
  std::string columns;
  std::string timeFormat = "hours";
  std::optional<long> gpsWeek;
  std::optional<std::int64_t> dayStartUnix;
};

// The records of one track file, one after the other, and what the reading
// found out.
struct TrackFileContents {
  std::vector<double> numbers;
  // 00:00 UTC of the day the hours count from, when the time base dates it.
  std::optional<double> dayStartUnix;
  std::string readAs;  // as TrackFileRecords::oxtsReadAs() says
};

// Reads a whole track file so. Raises TrackFileError as readOxtsFile does,
// TrackProblemError for what the reading finds wrong (columns that cannot be
// found, and in the strict reading every check), Error for a time format
// that is unknown or a day given to times without a date.
TrackFileContents readTrackFile(const std::string& path, TrackFileKind kind,
                                const TrackFileOptions& options = {});

// Where the bytes of one output file go.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Called once before the first bytes (a file may be opened only then); a
  // file that is never begun is left as it was.
  virtual void begin() = 0;
  // Appends bytes. deferred: they may be kept until the file is finished,
  // so that a failing write is reported at the end rather than now.
  virtual void write(std::string_view bytes, bool deferred = false) = 0;
};

// A calendar day, for formats that carry calendar times.
struct CalendarDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};

// Whether times read in these bases give the calendar day the time line
// counts from (the OXTS track's first day): Unix and ISO 8601 times do,
// and GPS week seconds with the week. Hours and seconds of the day do not.
bool timesGiveTheDay(const TrackTimes& times);

// What the output formats are told besides the tables.
struct OutputSettings {
  // The day the hours of the tracks count from (00:00 UTC). Formats that
  // need calendar times are refused without it, unless the times of the
  // track files give the day (records below).
  std::optional<CalendarDate> date;
  // The bases the tracks' times were read in: each one other than hours
  // adds the times in that base to the formats that carry times ("unix":
  // unix_time, "gps-week-seconds": gps_week_seconds, "seconds-of-day":
  // seconds_of_day).
  TrackTimes times;
  // The records of the track files when the merge reads them: where their
  // times give the day, its dayStartUnix() gives it, asked as the files are
  // written.
  const TrackFileRecords* records = nullptr;
};

// Writes the files of one output format as the merge goes: the matched EGI
// records with their raw differences as soon as they are matched, the
// merged track at the end. A format that needs the raw differences at the
// end keeps its own copy.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  virtual void matched(TrackView /*egi*/, TrackView /*rawDifferences*/,
                       bool /*readingEndedEarly*/) {}
  virtual void merged(const MergedRows& /*rows*/, std::span<const Gap> /*gaps*/,
                      const MergeSummary& /*summary*/) {}
};

// An output format: the name that selects it, the files it writes (the
// output name followed by each suffix, in this order), whether it needs the
// date, and how to make its writer for those files.
struct OutputFormat {
  std::string_view name;
  std::vector<std::string_view> suffixes;
  bool needsDate = false;
  std::unique_ptr<OutputWriter> (*makeWriter)(const OutputSettings& settings,
                                              std::span<OutputSink* const> files) = nullptr;
};

// Every output format, in the order their files are written.
std::span<const OutputFormat> outputFormats();
// The format of that name, or nullptr.
const OutputFormat* findOutputFormat(std::string_view name);

// The writers of these formats, each given its files in order (files holds
// the files of every format, one after the other): the formats whose files
// hold the merged track as text (csv, geojson, kml, gpx) are written
// together, each row's values and texts made once for all of them. Raises
// Error for a format that needs the date when the settings give no day.
std::vector<std::unique_ptr<OutputWriter>> makeOutputWriters(
    std::span<const OutputFormat* const> formats, const OutputSettings& settings,
    std::span<OutputSink* const> files);

// Writes the files of the named formats for a merge held in memory into
// `folder` (empty: the working directory), each named `name` followed by its
// format's suffix. Every file is written under a temporary name beside its
// own and renamed into place once all of them are written out and closed,
// so a failure leaves the former files as they were. Raises Error for an unknown format,
// a format that needs a date when the settings give none, or an output name
// with a slash; std::system_error when a file cannot be written. Returns the
// paths written, in order.
std::vector<std::string> writeOutputFiles(const SpliceResult& result, const std::string& folder,
                                          const std::string& name,
                                          std::span<const std::string> formats,
                                          const OutputSettings& settings = {});

// One line of "navsplice.coo" (73 columns) and of "navsplice.dif" (70
// columns), each followed by CR LF.
std::string mergedLine(double time, const ChannelValues& values, RowFlag flag);
std::string differenceLine(double time, const ChannelValues& values);

}  // namespace navsplice
