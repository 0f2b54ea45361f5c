// The records of a run's two track files, for the library's callers: the
// exact reading with its failures raised as TrackFileError.
#include <tuple>
#include <utility>

#include "formats/chunked_reading.hpp"
#include "formats/header_csv.hpp"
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
          const TrackColumns& columns)
      : oxtsUnit(oxtsFile.unitNumber(), textio::CarriageReturnRule::EndsRecordData),
        egiUnit(egiFile.unitNumber(), textio::CarriageReturnRule::EndsRecordData),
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
    if (oxtsCsv) {
      auto csv = std::make_unique<formats::CsvFileSource<kOxtsRecordWidth>>(
          oxtsUnit, oxtsFile.path(), *oxtsCsv, strict, raise);
      csvOxtsSource = csv.get();
      oxts = std::move(csv);
    } else if (strict) {
      auto strictOxts = std::make_unique<formats::StrictFileSource<kOxtsRecordWidth>>(
          oxtsUnit, readAhead.feed(0), oxtsFile.path(), oxtsHint, false, raise);
      strictOxtsSource = strictOxts.get();
      oxts = std::move(strictOxts);
    } else {
      oxts = std::make_unique<ReportedSource<formats::OxtsFileSource>>(oxtsUnit, readAhead.feed(0),
                                                                        oxtsHint);
    }
    if (egiCsv) {
      egi = std::make_unique<formats::CsvFileSource<kEgiRecordWidth>>(egiUnit, egiFile.path(),
                                                                       *egiCsv, strict, raise);
    } else if (strict) {
      egi = std::make_unique<formats::StrictFileSource<kEgiRecordWidth>>(
          egiUnit, readAhead.feed(1), egiFile.path(), egiHint, true, raise);
    } else {
      egi = std::make_unique<ReportedSource<formats::EgiFileSource>>(egiUnit, readAhead.feed(1),
                                                                      egiHint);
    }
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
  std::optional<formats::CsvLayout> oxtsCsv;
  std::optional<formats::CsvLayout> egiCsv;
  formats::TrackFileReading readAhead;
  std::unique_ptr<RecordSource<kOxtsRecordWidth>> oxts;
  std::unique_ptr<RecordSource<kEgiRecordWidth>> egi;
  formats::StrictFileSource<kOxtsRecordWidth>* strictOxtsSource = nullptr;
  formats::CsvFileSource<kOxtsRecordWidth>* csvOxtsSource = nullptr;
};

TrackFileRecords::TrackFileRecords(const TrackFile& oxts, const TrackFile& egi,
                                   TrackReading reading, const TrackColumns& columns)
    : sources_(std::make_unique<Sources>(oxts, egi, reading, columns)) {}

TrackFileRecords::~TrackFileRecords() = default;

RecordSource<kOxtsRecordWidth>& TrackFileRecords::oxts() { return *sources_->oxts; }
RecordSource<kEgiRecordWidth>& TrackFileRecords::egi() { return *sources_->egi; }

std::size_t TrackFileRecords::oxtsLineOf(std::size_t k) const {
  if (sources_->strictOxtsSource != nullptr) return sources_->strictOxtsSource->lineOf(k);
  if (sources_->csvOxtsSource != nullptr) return sources_->csvOxtsSource->lineOf(k);
  return 0;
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
