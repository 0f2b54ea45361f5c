// The records of a run's two track files, for the library's callers: the
// exact reading with its failures raised as TrackFileError.
#include <tuple>
#include <utility>

#include "formats/chunked_reading.hpp"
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
  Sources(const TrackFile::Opened& oxtsFile, const TrackFile::Opened& egiFile,
          TrackReading reading)
      : oxtsUnit(oxtsFile.unitNumber, textio::CarriageReturnRule::EndsRecordData),
        egiUnit(egiFile.unitNumber, textio::CarriageReturnRule::EndsRecordData),
        readAhead({{oxtsFile.fd, kOxtsRecordWidth}, {egiFile.fd, kEgiRecordWidth}}) {
    attach(oxtsFile, oxtsUnit);
    attach(egiFile, egiUnit);
    const std::size_t oxtsHint = mostRecordsIn(sizeOf(oxtsFile), kOxtsRecordWidth);
    const std::size_t egiHint = mostRecordsIn(sizeOf(egiFile), kEgiRecordWidth);
    if (reading == TrackReading::Strict) {
      const auto raise = [](TrackProblem problem) -> bool {
        throw TrackProblemError(std::move(problem));
      };
      auto strictOxts = std::make_unique<formats::StrictFileSource<kOxtsRecordWidth>>(
          oxtsUnit, readAhead.feed(0), oxtsFile.path, oxtsHint, false, raise);
      strictOxtsSource = strictOxts.get();
      oxts = std::move(strictOxts);
      egi = std::make_unique<formats::StrictFileSource<kEgiRecordWidth>>(
          egiUnit, readAhead.feed(1), egiFile.path, egiHint, true, raise);
    } else {
      oxts = std::make_unique<ReportedSource<formats::OxtsFileSource>>(oxtsUnit, readAhead.feed(0),
                                                                        oxtsHint);
      egi = std::make_unique<ReportedSource<formats::EgiFileSource>>(egiUnit, readAhead.feed(1),
                                                                      egiHint);
    }
  }

  static void attach(const TrackFile::Opened& file, textio::InputUnit& unit) {
    formats::attachTrackFile(file, unit);
  }

  textio::InputUnit oxtsUnit;
  textio::InputUnit egiUnit;
  formats::TrackFileReading readAhead;
  std::unique_ptr<RecordSource<kOxtsRecordWidth>> oxts;
  std::unique_ptr<RecordSource<kEgiRecordWidth>> egi;
  formats::StrictFileSource<kOxtsRecordWidth>* strictOxtsSource = nullptr;
};

TrackFileRecords::TrackFileRecords(const TrackFile& oxts, const TrackFile& egi,
                                   TrackReading reading)
    : sources_(std::make_unique<Sources>(oxts.opened(), egi.opened(), reading)) {}

TrackFileRecords::~TrackFileRecords() = default;

RecordSource<kOxtsRecordWidth>& TrackFileRecords::oxts() { return *sources_->oxts; }
RecordSource<kEgiRecordWidth>& TrackFileRecords::egi() { return *sources_->egi; }

std::size_t TrackFileRecords::oxtsLineOf(std::size_t k) const {
  return sources_->strictOxtsSource != nullptr ? sources_->strictOxtsSource->lineOf(k) : 0;
}

}  // namespace navsplice
