// The records of track files for the library's callers: a run's pair, one
// file alone and the check of a pair, each file read by a FileTrack, the
// failures raised as TrackFileError.
#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "formats/chunked_reading.hpp"
#include "formats/file_track.hpp"
#include "textio/diagnostics.hpp"

namespace navsplice {
namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// As many records as a file of `bytes` can hold: a record of `width`
// numbers and its line end take at least 2 * width bytes.
std::size_t mostRecordsIn(std::uint64_t bytes, std::size_t width) {
  // The + 1 covers a last record without a line end: "1 2 3 4 5 6 7" is 13 bytes, and 13 / 14 + 1
  // gives 1.
  return static_cast<std::size_t>(bytes / (2 * width)) + 1;
}

// The designed reading of a file, its diagnostics raised as TrackFileError.
// With trackLines (the lenient reading) it also keeps the line each record
// ended on (its line, for a record a line, whatever blank lines come
// before it), and a diagnostic names the line the reading was on.
template <class FileSource>
class DesignedSource final : public RecordSource<std::tuple_size_v<typename FileSource::Record>> {
 public:
  using Record = typename FileSource::Record;
  DesignedSource(textio::InputUnit& unit, formats::PlainRecordFeed* feed, std::size_t sizeHint,
                 bool trackLines)
      : unit_(unit), source_(unit, feed), sizeHint_(sizeHint), trackLines_(trackLines) {}

  bool next(Record& record, EndOfRecords atEnd) override {
    try {
      if (!source_.next(record, atEnd)) return false;
    } catch (const textio::RunFailure& failure) {
      raise(failure.diagnostic);
    }
    if (trackLines_) noteLine();
    return true;
  }
  void stopReading() override { source_.stopReading(); }
  std::size_t sizeHint() const override { return sizeHint_; }
  std::size_t likelyRecords() const override { return source_.likelyRecords(); }

  std::size_t lineOf(std::size_t k) const {
    const auto skipped = std::upper_bound(skips_.begin(), skips_.end(), k) - skips_.begin();
    return k + 1 + static_cast<std::size_t>(skipped);
  }

 private:
  // Out of line, as noteLine: the designed reading of the standard-input
  // form keeps its few instructions a record.
  [[noreturn, gnu::noinline]] void raise(const textio::Diagnostic& diagnostic) const {
    const bool atFileEnd =
        diagnostic.lines == textio::endOfFileDiagnostic(unit_.unitNumber()).lines;
    throw TrackFileError(diagnostic.lines, static_cast<int>(diagnostic.level),
                         trackLines_ && !atFileEnd ? source_.linesRead() : 0);
  }

  [[gnu::noinline]] void noteLine() {
    // Every line past the one that a record a line would end on counts as
    // skipped (records end on later lines one after the other).
    const std::size_t end = source_.linesRead();
    const std::size_t expected = delivered_ + 1 + skips_.size();
    skips_.insert(skips_.end(), end - expected, delivered_);
    ++delivered_;
  }

  textio::InputUnit& unit_;
  FileSource source_;
  std::size_t sizeHint_;
  bool trackLines_;
  std::size_t delivered_ = 0;
  std::vector<std::size_t> skips_;
};

formats::TimeBase timeBaseOf(const std::string& name) {
  return formats::timeBaseNamed(name).value_or(formats::TimeBase::Hours);
}

// The one time line of a pair of files; Error for bases that cannot be read
// together.
formats::TimeLine timeLineOf(const TrackTimes& times) {
  if (auto problem = timeBasesProblem(times)) throw Error(*problem);
  return formats::TimeLine(timeBaseOf(times.oxts), timeBaseOf(times.egi), times.gpsWeek);
}

std::optional<formats::CsvLayout> csvOf(const TrackFile& file, formats::TrackKind kind,
                                        TrackReading reading, const std::string& columns) {
  if (reading == TrackReading::Designed) return std::nullopt;
  std::optional<formats::CsvLayout> layout = formats::csvLayoutOf(file, kind, columns);
  if (!layout && !columns.empty()) {
    throw TrackProblemError(
        {file.path(), 0, TrackProblem::Kind::Columns,
         std::string(kind == formats::TrackKind::Oxts ? "--oxts-columns" : "--egi-columns") +
             " is given, but the first line holds no column names separated by commas, "
             "semicolons or tabs"});
  }
  return layout;
}

// For callers that want the first problem as an exception. The bool is spelled out because a
// lambda without a return statement gives void, which ProblemSink does not take.
const formats::ProblemSink kRaise = [](TrackProblem problem) -> bool {
  throw TrackProblemError(std::move(problem));
};

}  // namespace

TrackFileError::TrackFileError(const std::vector<std::string>& lines, int status,
                               std::size_t line)
    : Error(joinedLines(lines)), lines_(lines), status_(status), line_(line) {}

std::string TrackFileError::reason() const {
  if (lines_.empty()) return "cannot be read";
  return textio::plainWordsOf(lines_.front(), textio::FileUse::Reading);
}

namespace formats {

template <std::size_t Width>
FileTrack<Width>::FileTrack(const TrackFile& file, TrackReading reading,
                            const std::string& columns, TimeBase base)
    : file_(file),
      reading_(reading),
      base_(base),
      unit_(file.unitNumber(), textio::CarriageReturnRule::EndsRecordData),
      csv_(csvOf(file, Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi, reading,
                 columns)) {
  // By now csvOf may have thrown, so a track whose columns lack a header never comes into being.
  attachTrackFile(file.opened(), unit_);
}

template <std::size_t Width>
FileTrack<Width>::~FileTrack() = default;

template <std::size_t Width>
int FileTrack<Width>::readAheadFd() const {
  // CSV lines and ISO 8601 times are not plain numbers to read ahead, so such a file gives -1, as
  // checkTrackFiles does where it has no track.
  return csv_ || base_ == TimeBase::Iso8601 ? -1 : file_.opened().fd;
}

template <std::size_t Width>
void FileTrack<Width>::start(PlainRecordFeed* feed, TimeLine& line, const ProblemSink& sink,
                             bool timesInOrder) {
  // Builds the chain behind records(), so it must run before a record is asked for: one source for
  // the form of the file and, for bases other than hours, a TimeLineSource on top. It is apart
  // from the constructor because the feed comes from a TrackFileReading that is itself made with
  // readAheadFd().
  RecordRules rules;
  rules.checkValues = reading_ == TrackReading::Strict;
  // A CSV file in hours has its order checked even when the caller did not ask. For Unix times
  // with timesInOrder set, the source gets false and the TimeLineSource below gets true.
  rules.base = base_;
  // Other than hours, the order is checked on the time line.
  rules.timesInOrder = (timesInOrder || csv_) && base_ == TimeBase::Hours;
  rules.isoTimes = base_ == TimeBase::Iso8601 ? &line : nullptr;
  const std::size_t sizeHint = mostRecordsIn(file_.size(), Width);
  // The plain pointer stays good when the unique_ptr moves into source_, since the object itself
  // does not move. The designed reading tracks no lines and leaves lineOf_ unset.
  const auto numbered = [this](auto* source) {
    lineOf_ = [source](std::size_t k) { return source->lineOf(k); };
  };
  if (csv_) {
    auto csv = std::make_unique<CsvFileSource<Width>>(unit_, file_.path(), *csv_, rules, sink);
    numbered(csv.get());
    source_ = std::move(csv);
  } else if (rules.checkValues || rules.isoTimes != nullptr) {
    // The designed reader takes numbers only: ISO 8601 times are read one
    // record a line in every reading.
    auto strict = std::make_unique<StrictFileSource<Width>>(unit_, feed, file_.path(), sizeHint,
                                                            rules, sink);
    numbered(strict.get());
    source_ = std::move(strict);
  } else {
    using Designed = DesignedSource<
        std::conditional_t<Width == kOxtsRecordWidth, OxtsFileSource, EgiFileSource>>;
    const bool lenient = reading_ == TrackReading::Lenient;
    auto designed = std::make_unique<Designed>(unit_, feed, sizeHint, lenient);
    if (lenient) numbered(designed.get());
    source_ = std::move(designed);
  }
  records_ = source_.get();
  if (base_ != TimeBase::Hours) {
    // The lambda holds `this`, so a FileTrack must stay where it is once started.
    onTimeLine_ = std::make_unique<TimeLineSource<Width>>(
        *source_, line, file_.path(), [this](std::size_t k) { return lineOf(k); }, sink,
        timesInOrder);
    records_ = onTimeLine_.get();
  }
}

template <std::size_t Width>
std::string FileTrack<Width>::readAs() const {
  if (!csv_) return "plain numbers";
  const char* separator = csv_->separator == '\t' ? "tab" : csv_->separator == ';' ? "';'" : "','";
  return std::string("CSV with a header (") + separator + " separated): " +
         describeColumns(*csv_, Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi);
}

template class FileTrack<kOxtsRecordWidth>;
template class FileTrack<kEgiRecordWidth>;

}  // namespace formats

// Fields are built in the order they are declared, which must stay: the tracks ask the time line
// for their bases, and the read-ahead needs the descriptors of both tracks. Feed 0 is the OXTS
// file and feed 1 the EGI file, as in the list given to readAhead; the tracks start last, once the
// feeds exist.
struct TrackFileRecords::Sources {
  Sources(const TrackFile& oxtsFile, const TrackFile& egiFile, TrackReading reading,
          const TrackColumns& columns, const TrackTimes& times)
      : timeLine(timeLineOf(times)),
        oxts(oxtsFile, reading, columns.oxts, timeLine.base(formats::TrackKind::Oxts)),
        egi(egiFile, reading, columns.egi, timeLine.base(formats::TrackKind::Egi)),
        readAhead({{oxts.readAheadFd(), kOxtsRecordWidth}, {egi.readAheadFd(), kEgiRecordWidth}}) {
    // The OXTS times' order is the merge's own stop.
    oxts.start(readAhead.feed(0), timeLine, kRaise, false);
    egi.start(readAhead.feed(1), timeLine, kRaise, true);
  }

  formats::TimeLine timeLine;
  formats::FileTrack<kOxtsRecordWidth> oxts;
  formats::FileTrack<kEgiRecordWidth> egi;
  formats::TrackFileReading readAhead;
};

TrackFileRecords::TrackFileRecords(const TrackFile& oxts, const TrackFile& egi,
                                   TrackReading reading, const TrackColumns& columns,
                                   const TrackTimes& times) {
  // Files given the wrong way round are told as such, before any of their
  // records would be found wrong.
  if (reading == TrackReading::Strict) {
    if (auto swapped = formats::swappedFiles(oxts, egi)) throw TrackProblemError(std::move(*swapped));
  }
  sources_ = std::make_unique<Sources>(oxts, egi, reading, columns, times);
}

// Defined here because deleting a Sources needs its full definition, which stands in this file.
TrackFileRecords::~TrackFileRecords() = default;

RecordSource<kOxtsRecordWidth>& TrackFileRecords::oxts() { return sources_->oxts.records(); }
RecordSource<kEgiRecordWidth>& TrackFileRecords::egi() { return sources_->egi.records(); }

std::size_t TrackFileRecords::oxtsLineOf(std::size_t k) const { return sources_->oxts.lineOf(k); }

std::optional<double> TrackFileRecords::dayStartUnix() const {
  return sources_->timeLine.dayStartUnix();
}

std::optional<double> TrackFileRecords::dayStartInGpsWeek() const {
  return sources_->timeLine.dayStartInGpsWeek();
}

std::string TrackFileRecords::oxtsReadAs() const { return sources_->oxts.readAs(); }
std::string TrackFileRecords::egiReadAs() const { return sources_->egi.readAs(); }

namespace {

template <std::size_t Width>
std::vector<double> recordsOf(const TrackFile& file, const TrackFileOptions& options,
                              formats::TimeLine& line, std::string& readAs) {
  formats::FileTrack<Width> track(file, options.reading, options.columns,
                                  timeBaseOf(options.timeFormat));
  formats::TrackFileReading reading({{track.readAheadFd(), Width}});
  const bool egi = Width == kEgiRecordWidth;
  // No merge follows here to stop at an OXTS time that goes back, so the strict reading asks for
  // the order to be checked.
  track.start(reading.feed(0), line, kRaise, egi || options.reading == TrackReading::Strict);
  readAs = track.readAs();
  std::array<double, Width> record{};
  std::vector<double> numbers;
  while (track.records().next(record, EndOfRecords::Allowed)) {
    // Records lie flat, one after the other: value j of record k is at k * Width + j, so value 3
    // of OXTS record 2 is at 2 * 7 + 3 = 17, all counted from 0.
    numbers.insert(numbers.end(), record.begin(), record.end());
  }
  return numbers;
}

}  // namespace

TrackFileContents readTrackFile(const std::string& path, TrackFileKind kind,
                                const TrackFileOptions& options) {
  const TrackTimes times{options.timeFormat, options.timeFormat, options.gpsWeek};
  formats::TimeLine line = timeLineOf(times);
  if (options.dayStartUnix) {
    const formats::TimeBase base = line.base(formats::TrackKind::Oxts);
    // A day can only be given when the times tell their own day: Unix and ISO 8601 times do, GPS
    // week seconds only together with the week.
    const bool dated = base == formats::TimeBase::Unix || base == formats::TimeBase::Iso8601 ||
                       (base == formats::TimeBase::GpsWeekSeconds && options.gpsWeek);
    if (!dated) {
      throw Error("a day to count the hours from is for times with a date (unix, iso8601, "
                  "gps-week-seconds with the week), not " + options.timeFormat);
    }
    // 1709251200 is 19783 * 86400, the start of a day, and passes; 1709310600, 16:30 of that day,
    // is refused. Days before 1970 are negative and pass when they are whole multiples.
    if (*options.dayStartUnix % formats::kSecondsPerDay != 0) {
      throw Error("the day to count the hours from must start at 00:00 UTC");
    }
    line.countFrom(*options.dayStartUnix);
  }
  const bool oxts = kind == TrackFileKind::Oxts;
  const TrackFile file(path, oxts ? kOxtsUnit : kEgiUnit);
  TrackFileContents contents;
  contents.numbers = oxts ? recordsOf<kOxtsRecordWidth>(file, options, line, contents.readAs)
                          : recordsOf<kEgiRecordWidth>(file, options, line, contents.readAs);
  // Asked after the reading, as the day may come from the file's own times.
  contents.dayStartUnix = line.dayStartUnix();
  return contents;
}

std::vector<double> readOxtsFile(const std::string& path) {
  return readTrackFile(path, TrackFileKind::Oxts).numbers;
}

std::vector<double> readEgiFile(const std::string& path) {
  return readTrackFile(path, TrackFileKind::Egi).numbers;
}

std::vector<TrackProblem> checkTrackFiles(const std::string& oxtsPath, const std::string& egiPath,
                                          const TrackColumns& columns, const TrackTimes& times,
                                          std::size_t maxProblems) {
  formats::TimeLine line = timeLineOf(times);
  std::vector<TrackProblem> problems;
  // Stores a problem while there is room and tells whether room is left: with maxProblems 2 the
  // first gives true and the second false, which stops the source. With 0 nothing is stored and no
  // records are read.
  const formats::ProblemSink keep = [&](TrackProblem problem) {
    if (problems.size() < maxProblems) problems.push_back(std::move(problem));
    return problems.size() < maxProblems;
  };
  std::optional<TrackFile> oxtsFile;
  std::optional<TrackFile> egiFile;
  const auto open = [&](std::optional<TrackFile>& file, const std::string& path, int unit) {
    // Both files are tried, so two missing files can make two problems. A file that fails to open
    // leaves its optional empty, and the steps below pass over it.
    try {
      file.emplace(path, unit);
    } catch (const TrackFileError&) {
      keep({path, 0, TrackProblem::Kind::Unreadable, "cannot open: no such file"});
    }
  };
  open(oxtsFile, oxtsPath, kOxtsUnit);
  open(egiFile, egiPath, kEgiUnit);
  if (oxtsFile && egiFile) {
    // A swap does not end the check: unless the list is full, the records are read as well. The
    // answer of `keep` is not used here because readAll looks at the number of problems itself.
    if (auto swapped = formats::swappedFiles(*oxtsFile, *egiFile)) keep(std::move(*swapped));
  }
  std::optional<formats::FileTrack<kOxtsRecordWidth>> oxts;
  std::optional<formats::FileTrack<kEgiRecordWidth>> egi;
  const auto prepare = [&](auto& track, const std::optional<TrackFile>& file,
                           const std::string& fileColumns, formats::TrackKind kind) {
    if (!file) return;
    try {
      track.emplace(*file, TrackReading::Strict, fileColumns, line.base(kind));
    } catch (const TrackProblemError& error) {
      keep(error.problem());
    }
  };
  prepare(oxts, oxtsFile, columns.oxts, formats::TrackKind::Oxts);
  prepare(egi, egiFile, columns.egi, formats::TrackKind::Egi);
  // A missing track still takes its place with -1, so feed 0 stays the OXTS file and feed 1 the
  // EGI file.
  formats::TrackFileReading readAhead({{oxts ? oxts->readAheadFd() : -1, kOxtsRecordWidth},
                                       {egi ? egi->readAheadFd() : -1, kEgiRecordWidth}});
  const auto readAll = [&]<std::size_t Width>(std::optional<formats::FileTrack<Width>>& track,
                                              std::size_t k, const std::string& path) {
    if (!track || problems.size() >= maxProblems) return;
    // Asks for OXTS times in order too, which a run leaves to its merge.
    track->start(readAhead.feed(k), line, keep, true);
    std::array<double, Width> record{};
    try {
      // The records are dropped; problems reach `keep` from inside next(). The loop ends with the
      // file or when `keep` says stop.
      while (track->records().next(record, EndOfRecords::Allowed)) {
      }
    } catch (const TrackFileError& error) {
      // A failed reading ends this file only; the other is still read if there is room for more
      // problems.
      keep({path, error.line(), TrackProblem::Kind::Unreadable,
            "cannot be read: " + std::string(error.what())});
    }
  };
  readAll(oxts, 0, oxtsPath);
  readAll(egi, 1, egiPath);
  return problems;
}

std::vector<TrackProblem> checkTrackFiles(const std::string& oxtsPath, const std::string& egiPath,
                                          std::size_t maxProblems) {
  return checkTrackFiles(oxtsPath, egiPath, {}, {}, maxProblems);
}

}  // namespace navsplice
