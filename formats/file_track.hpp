// The reading of one track file: the source that reads it (the designed
// reader, the strict line reader or the CSV reader), under the time line
// when its times are not hours, and the line each record came from. Pairs
// of files (TrackFileRecords, checkTrackFiles) and single files
// (readTrackFile) are read through it alike.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "formats/header_csv.hpp"
#include "formats/time_bases.hpp"
#include "formats/track_checks.hpp"
#include "formats/track_files.hpp"
#include "navsplice/formats.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::formats {

template <std::size_t Width>
class FileTrack {
 public:
  // Finds how the file is read: a CSV layout whose columns cannot be found
  // raises TrackProblemError.
  FileTrack(const TrackFile& file, TrackReading reading, const std::string& columns,
            TimeBase base);
  ~FileTrack();
  FileTrack(const FileTrack&) = delete;
  FileTrack& operator=(const FileTrack&) = delete;

  // The descriptor whose plain lines may be read ahead, or -1: a CSV file
  // or one of ISO 8601 times is read by its connection alone.
  int readAheadFd() const;
  // Makes the source: the plain lines from `feed` (null: none), the times
  // onto `line`, the problems to `sink`. timesInOrder: a time smaller than
  // the one before is a problem (EGI files; OXTS files in a check).
  void start(PlainRecordFeed* feed, TimeLine& line, const ProblemSink& sink, bool timesInOrder);

  RecordSource<Width>& records() { return *records_; }
  // The line of record `k` (from 0) delivered so far; 0 when the reading
  // does not tell.
  std::size_t lineOf(std::size_t k) const { return lineOf_ ? lineOf_(k) : 0; }
  // "plain numbers", or "CSV with a header (',' separated): time=NAME ...".
  std::string readAs() const;

 private:
  const TrackFile& file_;
  TrackReading reading_;
  TimeBase base_;
  textio::InputUnit unit_;
  std::optional<CsvLayout> csv_;
  std::unique_ptr<RecordSource<Width>> source_;      // reads the file
  std::unique_ptr<RecordSource<Width>> onTimeLine_;  // over source_, other than hours
  RecordSource<Width>* records_ = nullptr;
  std::function<std::size_t(std::size_t)> lineOf_;
};

extern template class FileTrack<kOxtsRecordWidth>;
extern template class FileTrack<kEgiRecordWidth>;

}  // namespace navsplice::formats
