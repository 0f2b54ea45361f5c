// The records of a run's two track files, for the library's callers: the
// exact reading with its failures raised as TrackFileError.
#include <tuple>
#include <utility>

#include "formats/chunked_reading.hpp"
#include "formats/header_csv.hpp"
#include "formats/time_bases.hpp"
#include "formats/track_checks.hpp"
#include "formats/track_files.hpp"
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

// A file source whose diagnostics leave as TrackFileError.
template <class FileSource>
class ReportedSource final : public RecordSource<std::tuple_size_v<typename FileSource::Record>> {
 public:
  using Record = typename FileSource::Record;
  ReportedSource(textio::InputUnit& unit, formats::PlainRecordFeed* feed, std::size_t sizeHint)
      : source_(unit, feed), sizeHint_(sizeHint) {}

  bool next(Record& record, EndOfRecords atEnd) override {
    try {
      return source_.next(record, atEnd);
    } catch (const textio::RunFailure& failure) {
      throw TrackFileError(failure.diagnostic.lines,
                           static_cast<int>(failure.diagnostic.level));
    }
  }
  void stopReading() override { source_.stopReading(); }
  std::size_t sizeHint() const override { return sizeHint_; }
  std::size_t likelyRecords() const override { return source_.likelyRecords(); }

 private:
  FileSource source_;
  std::size_t sizeHint_;
};

// As many records as a file of `bytes` can hold: a record of `width`
// numbers and its line end take at least 2 * width bytes.
std::size_t mostRecordsIn(std::uint64_t bytes, std::size_t width) {
  return static_cast<std::size_t>(bytes / (2 * width)) + 1;
}

std::uint64_t sizeOf(const TrackFile::Opened& file) {
  return file.fd >= 0 ? static_cast<std::uint64_t>(file.status.st_size) : 0;
}

}  // namespace

TrackFileError::TrackFileError(const std::vector<std::string>& lines, int status)
    : Error(joinedLines(lines)), lines_(lines), status_(status) {}

struct TrackFileRecords::Sources {
  Sources(const TrackFile& oxtsFile, const TrackFile& egiFile, TrackReading reading,
          const TrackColumns& columns, const TrackTimes& times)
      : oxtsUnit(oxtsFile.unitNumber(), textio::CarriageReturnRule::EndsRecordData),
        egiUnit(egiFile.unitNumber(), textio::CarriageReturnRule::EndsRecordData),
        timeLine(baseOf(times.oxts), baseOf(times.egi), times.gpsWeek),
        oxtsCsv(csvOf(oxtsFile, formats::TrackKind::Oxts, reading, columns.oxts)),
        egiCsv(csvOf(egiFile, formats::TrackKind::Egi, reading, columns.egi)),
        // A CSV file is read by its connection alone.
        readAhead({{oxtsCsv ? -1 : oxtsFile.opened().fd, kOxtsRecordWidth},
                   {egiCsv ? -1 : egiFile.opened().fd, kEgiRecordWidth}}) {
    formats::attachTrackFile(oxtsFile.opened(), oxtsUnit);
    formats::attachTrackFile(egiFile.opened(), egiUnit);
    const std::size_t oxtsHint = mostRecordsIn(sizeOf(oxtsFile.opened()), kOxtsRecordWidth);
    const std::size_t egiHint = mostRecordsIn(sizeOf(egiFile.opened()), kEgiRecordWidth);
    const bool strict = reading == TrackReading::Strict;
    const auto raise = [](TrackProblem problem) -> bool {
      throw TrackProblemError(std::move(problem));
    };
    const formats::TimeBase oxtsBase = timeLine.base(formats::TrackKind::Oxts);
    const formats::TimeBase egiBase = timeLine.base(formats::TrackKind::Egi);
    if (oxtsCsv) {
      auto csv = std::make_unique<formats::CsvFileSource<kOxtsRecordWidth>>(
          oxtsUnit, oxtsFile.path(), *oxtsCsv, strict, raise, oxtsBase);
      csvOxtsSource = csv.get();
      oxts = std::move(csv);
    } else if (strict) {
      auto strictOxts = std::make_unique<formats::StrictFileSource<kOxtsRecordWidth>>(
          oxtsUnit, readAhead.feed(0), oxtsFile.path(), oxtsHint, false, raise, oxtsBase);
      strictOxtsSource = strictOxts.get();
      oxts = std::move(strictOxts);
    } else {
      oxts = std::make_unique<ReportedSource<formats::OxtsFileSource>>(oxtsUnit, readAhead.feed(0),
                                                                        oxtsHint);
    }
    if (egiCsv) {
      auto csv = std::make_unique<formats::CsvFileSource<kEgiRecordWidth>>(
          egiUnit, egiFile.path(), *egiCsv, strict, raise, egiBase);
      csvEgiSource = csv.get();
      egi = std::move(csv);
    } else if (strict) {
      auto strictEgi = std::make_unique<formats::StrictFileSource<kEgiRecordWidth>>(
          egiUnit, readAhead.feed(1), egiFile.path(), egiHint, egiBase == formats::TimeBase::Hours,
          raise, egiBase);
      strictEgiSource = strictEgi.get();
      egi = std::move(strictEgi);
    } else {
      egi = std::make_unique<ReportedSource<formats::EgiFileSource>>(egiUnit, readAhead.feed(1),
                                                                      egiHint);
    }
    // Other bases: both tracks on the one time line.
    if (oxtsBase != formats::TimeBase::Hours) {
      oxts = std::make_unique<formats::TimeLineSource<kOxtsRecordWidth>>(
          *(oxtsInner = std::move(oxts)), timeLine, oxtsFile.path(),
          [this](std::size_t k) { return oxtsLine(k); }, raise);
    }
    if (egiBase != formats::TimeBase::Hours) {
      egi = std::make_unique<formats::TimeLineSource<kEgiRecordWidth>>(
          *(egiInner = std::move(egi)), timeLine, egiFile.path(),
          [this](std::size_t k) { return egiLine(k); }, raise);
    }
  }

  static formats::TimeBase baseOf(const std::string& name) {
    return formats::timeBaseNamed(name).value_or(formats::TimeBase::Hours);
  }
  std::size_t oxtsLine(std::size_t k) const {
    if (strictOxtsSource != nullptr) return strictOxtsSource->lineOf(k);
    if (csvOxtsSource != nullptr) return csvOxtsSource->lineOf(k);
    return 0;
  }
  std::size_t egiLine(std::size_t k) const {
    if (strictEgiSource != nullptr) return strictEgiSource->lineOf(k);
    if (csvEgiSource != nullptr) return csvEgiSource->lineOf(k);
    return 0;
  }

  static std::optional<formats::CsvLayout> csvOf(const TrackFile& file, formats::TrackKind kind,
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

  textio::InputUnit oxtsUnit;
  textio::InputUnit egiUnit;
  formats::TimeLine timeLine;
  std::optional<formats::CsvLayout> oxtsCsv;
  std::optional<formats::CsvLayout> egiCsv;
  formats::TrackFileReading readAhead;
  std::unique_ptr<RecordSource<kOxtsRecordWidth>> oxts;
  std::unique_ptr<RecordSource<kEgiRecordWidth>> egi;
  formats::StrictFileSource<kOxtsRecordWidth>* strictOxtsSource = nullptr;
  formats::CsvFileSource<kOxtsRecordWidth>* csvOxtsSource = nullptr;
  formats::StrictFileSource<kEgiRecordWidth>* strictEgiSource = nullptr;
  formats::CsvFileSource<kEgiRecordWidth>* csvEgiSource = nullptr;
  // The sources under the time line, when there is one.
  std::unique_ptr<RecordSource<kOxtsRecordWidth>> oxtsInner;
  std::unique_ptr<RecordSource<kEgiRecordWidth>> egiInner;
};

TrackFileRecords::TrackFileRecords(const TrackFile& oxts, const TrackFile& egi,
                                   TrackReading reading, const TrackColumns& columns,
                                   const TrackTimes& times)
    : sources_(std::make_unique<Sources>(oxts, egi, reading, columns, times)) {}

TrackFileRecords::~TrackFileRecords() = default;

RecordSource<kOxtsRecordWidth>& TrackFileRecords::oxts() { return *sources_->oxts; }
RecordSource<kEgiRecordWidth>& TrackFileRecords::egi() { return *sources_->egi; }

std::size_t TrackFileRecords::oxtsLineOf(std::size_t k) const { return sources_->oxtsLine(k); }

std::optional<double> TrackFileRecords::dayStartUnix() const {
  return sources_->timeLine.dayStartUnix();
}

namespace {
std::string readAs(const std::optional<formats::CsvLayout>& csv, formats::TrackKind kind) {
  if (!csv) return "plain numbers";
  const char* separator = csv->separator == '\t' ? "tab" : csv->separator == ';' ? "';'" : "','";
  return std::string("CSV with a header (") + separator +
         " separated): " + formats::describeColumns(*csv, kind);
}
}  // namespace

std::string TrackFileRecords::oxtsReadAs() const {
  return readAs(sources_->oxtsCsv, formats::TrackKind::Oxts);
}
std::string TrackFileRecords::egiReadAs() const {
  return readAs(sources_->egiCsv, formats::TrackKind::Egi);
}

}  // namespace navsplice
