// The records of a run's two track files, for the library's callers: the
// exact reading with its failures raised as TrackFileError.
#include <tuple>
#include <utility>

#include "formats/chunked_reading.hpp"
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
  Sources(const TrackFile::Opened& oxtsFile, const TrackFile::Opened& egiFile)
      : oxtsUnit(oxtsFile.unitNumber, textio::CarriageReturnRule::EndsRecordData),
        egiUnit(egiFile.unitNumber, textio::CarriageReturnRule::EndsRecordData),
        reading({{oxtsFile.fd, kOxtsRecordWidth}, {egiFile.fd, kEgiRecordWidth}}),
        oxts(attached(oxtsFile, oxtsUnit), reading.feed(0),
             mostRecordsIn(sizeOf(oxtsFile), kOxtsRecordWidth)),
        egi(attached(egiFile, egiUnit), reading.feed(1),
            mostRecordsIn(sizeOf(egiFile), kEgiRecordWidth)) {}

  static textio::InputUnit& attached(const TrackFile::Opened& file, textio::InputUnit& unit) {
    formats::attachTrackFile(file, unit);
    return unit;
  }

  textio::InputUnit oxtsUnit;
  textio::InputUnit egiUnit;
  formats::TrackFileReading reading;
  ReportedSource<formats::OxtsFileSource> oxts;
  ReportedSource<formats::EgiFileSource> egi;
};

TrackFileRecords::TrackFileRecords(const TrackFile& oxts, const TrackFile& egi)
    : sources_(std::make_unique<Sources>(oxts.opened(), egi.opened())) {}

TrackFileRecords::~TrackFileRecords() = default;

RecordSource<kOxtsRecordWidth>& TrackFileRecords::oxts() { return sources_->oxts; }
RecordSource<kEgiRecordWidth>& TrackFileRecords::egi() { return sources_->egi; }

}  // namespace navsplice
