// The merge as a library: splice two tracks, given record by record or held
// in memory, and follow its phases through hooks. No function here prints,
// exits or touches a file; the track file formats are in
// navsplice/formats.hpp (included at the end, so that this header alone
// still gives the whole library).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "navsplice/track.hpp"

namespace navsplice {

// Numbers per record of each track, in file column order.
// OXTS: time (hours), lat, lon, height, att1, att2, heading.
// EGI: time, lat, lon, height A, att1, att2, heading, height B.
inline constexpr std::size_t kOxtsRecordWidth = 7;
inline constexpr std::size_t kEgiRecordWidth = 8;
using OxtsRecord = std::array<double, kOxtsRecordWidth>;
using EgiRecord = std::array<double, kEgiRecordWidth>;

// Which EGI column is the height: column 4 (height A) or column 8 (height B).
enum class HeightColumn { Fourth, Eighth };

// The designed capacity of each track (records), which the standard-input
// form of the program keeps.
inline constexpr std::size_t kDesignedMaxRecords = 250000;

struct SpliceParameters {
  double gapThreshold = 0.0;  // seconds: an EGI spacing above it is filled with OXTS samples
  // Time constant of the smoothing, counted in EGI samples (the filter steps
  // by 1.0 a sample); 0, negative or NaN: no smoothing.
  double drapingTimeConstant = 0.0;
  HeightColumn heightColumn = HeightColumn::Fourth;
  // Check every record as the strict reading of track files does: each
  // value finite, times of 0 to below 100 hours, EGI times never
  // decreasing, and no partial last record in a track held in memory. A
  // fault raises TrackProblemError. Off by default: NaN values and
  // thresholds keep their designed results.
  bool strict = false;
  // The most OXTS records, and matched EGI records, a merge takes; 0: no
  // limit but memory. One OXTS record more, or as many matched EGI records
  // (checked before the next one is read), stops the merge with a
  // RecordLimitStop.
  std::size_t maxRecords = kDesignedMaxRecords;
  // When above 0: the time constant in seconds, turned into EGI samples
  // with the median spacing of the matched EGI records (drapingTimeConstant
  // is then not used).
  double timeConstantSeconds = 0.0;
};

// Every failure raised by the library.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One of the merge's own checks ended it; what() is the stop text, for
// example "*** too few egi pts". A time that runs backwards in the OXTS
// track (" *** time inversion") also gives that time.
class SpliceStop : public Error {
 public:
  explicit SpliceStop(const std::string& text, std::optional<double> inversionTime = std::nullopt)
      : Error(text), inversionTime_(inversionTime) {}
  std::optional<double> inversionTime() const { return inversionTime_; }

 private:
  std::optional<double> inversionTime_;
};

// A track held more records than SpliceParameters::maxRecords. For the
// designed capacity what() is the designed text ("*** too many pts in oxts
// file, increase maxn", "*** too many egi pts, increase maxn"); for another
// limit it says the limit, in words that name no parameter: a caller says
// after it how its own users set the limit.
class RecordLimitStop : public SpliceStop {
 public:
  enum class Track { Oxts, Egi };
  RecordLimitStop(Track track, std::size_t limit)
      : SpliceStop(textOf(track, limit)), track_(track), limit_(limit) {}
  Track track() const { return track_; }
  std::size_t limit() const { return limit_; }

 private:
  static std::string textOf(Track track, std::size_t limit) {
    const bool oxts = track == Track::Oxts;
    if (limit == kDesignedMaxRecords) {
      return oxts ? "*** too many pts in oxts file, increase maxn"
                  : "*** too many egi pts, increase maxn";
    }
    if (oxts) {
      return "*** too many pts in oxts file: more than " + std::to_string(limit) +
             " records, the limit given";
    }
    // The matching stops once the limit is reached, before the next record
    // is read, as with the designed capacity.
    return "*** too many egi pts: " + std::to_string(limit) +
           " matched, the limit given";
  }
  Track track_;
  std::size_t limit_;
};

// A track file that could not be read; what() is the diagnostic, its lines
// joined by line feeds; status() is the exit status the program gives it;
// line() the file's line (from 1) the reading was on, 0 where it does not
// tell (the file as a whole, its end).
class TrackFileError : public Error {
 public:
  TrackFileError(const std::vector<std::string>& lines, int status, std::size_t line = 0);
  const std::vector<std::string>& lines() const { return lines_; }
  int status() const { return status_; }
  std::size_t line() const { return line_; }
  // What the diagnostic says of the file, in plain words ("cannot open: No
  // such file or directory", "text where a number is expected").
  std::string reason() const;

 private:
  std::vector<std::string> lines_;
  int status_;
  std::size_t line_;
};

// A fault of a track found by the strict checks: of a track file (file is
// its path, line from 1) or of a track held in memory (file is "OXTS" or
// "EGI", line the record's number from 1).
struct TrackProblem {
  enum class Kind {
    NotFinite,       // a value that is NaN or infinite
    TimeOutOfRange,  // a time that hours cannot be (100 or more, or negative)
    WrongCount,      // a line whose count of numbers is not the record's
    NotANumber,      // text where a number is expected
    PartialRecord,   // a last line with fewer numbers than a record
    TimeBackwards,   // a time smaller than the one before it
    FilesSwapped,    // the OXTS file holds EGI records and the other way round
    Columns,         // a CSV file's columns cannot give the record
    Unreadable,      // the file cannot be read at all
  };
  std::string file;
  std::size_t line = 0;  // from 1; 0 for the file as a whole
  Kind kind = Kind::Unreadable;
  std::string text;  // what is wrong, with a hint where one helps
};

// A track that failed the strict checks; what() is "FILE:LINE: text".
class TrackProblemError : public Error {
 public:
  explicit TrackProblemError(TrackProblem problem)
      : Error(locatedText(problem)), problem_(std::move(problem)) {}
  const TrackProblem& problem() const { return problem_; }

 private:
  static std::string locatedText(const TrackProblem& problem) {
    std::string text = problem.file;
    if (problem.line > 0) {
      text += ':';
      text += std::to_string(problem.line);
    }
    text += ": ";
    text += problem.text;
    return text;
  }
  TrackProblem problem_;
};

// Whether running out of records is the normal end of a track, or a failure
// of the source (the first EGI record must exist).
enum class EndOfRecords { Allowed, Diagnosed };

// Delivers the records of a track in order.
template <std::size_t Width>
class RecordSource {
 public:
  using Record = std::array<double, Width>;
  virtual ~RecordSource() = default;
  // The next record; false at the end of the data. With
  // EndOfRecords::Diagnosed the end of the data raises the source's failure
  // instead.
  virtual bool next(Record& record, EndOfRecords atEnd) = 0;
  // No more records will be asked for: a source reading ahead may stop.
  virtual void stopReading() {}
  // How many records the source may hold at most, 0 when it cannot tell;
  // only sizes storage.
  virtual std::size_t sizeHint() const { return 0; }
  // How many records the source likely holds in all, judged from those it
  // delivered so far (a track file: from the bytes they took), 0 when it
  // cannot tell; only sizes storage, so it may be a little off either way.
  virtual std::size_t likelyRecords() const { return sizeHint(); }
};

// Records held in memory, one after the other (a partial last record is
// not delivered).
template <std::size_t Width>
class MemoryRecordSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  explicit MemoryRecordSource(std::span<const double> numbers) : numbers_(numbers) {}
  std::size_t recordCount() const { return numbers_.size() / Width; }
  std::size_t sizeHint() const override { return recordCount(); }

  bool next(Record& record, EndOfRecords atEnd) override {
    if (next_ == recordCount()) {
      if (atEnd == EndOfRecords::Diagnosed) {
        throw Error("a track without records where one is needed (the EGI track's first record)");
      }
      return false;
    }
    for (std::size_t c = 0; c < Width; ++c) record[c] = numbers_[next_ * Width + c];
    ++next_;
    return true;
  }

 private:
  std::span<const double> numbers_;
  std::size_t next_ = 0;
};

// The correction the draping applies at one EGI record: the smoothed
// OXTS-minus-EGI difference there. The position part is in metres in the
// local east-north-up frame of the WGS84 ellipsoid at the EGI record (the
// point lat + dLat, lon + dLon, height + dHeight seen from lat, lon,
// height, with GeographicLib's LocalCartesian); the heading part is the
// smoothed heading difference in degrees. NaN where it does not exist.
struct GapCorrection {
  double north = std::numeric_limits<double>::quiet_NaN();
  double east = std::numeric_limits<double>::quiet_NaN();
  double up = std::numeric_limits<double>::quiet_NaN();
  double heading = std::numeric_limits<double>::quiet_NaN();
};

// An OXTS-minus-EGI difference `difference` (lat, lon, height, ..., heading)
// at the EGI position `egi`, converted as the gap figures are: north, east
// and up in metres in the frame of `egi`, heading in degrees. Attitude is
// not converted. For plots and scripts that need the gap report's metres
// elsewhere than at a gap.
GapCorrection localOffset(const ChannelValues& egi, const ChannelValues& difference);

// One EGI spacing longer than the gap threshold, in merge order.
struct Gap {
  double start = 0.0;    // time of the EGI record before the gap (hours)
  double end = 0.0;      // time of the EGI record after it
  double seconds = 0.0;  // its length
  std::size_t drapedSamples = 0;  // OXTS samples draped into it
  std::size_t egiBefore = 0;      // the matched EGI record before it (from 0)
  std::size_t firstDraped = 0;    // the first OXTS sample draped into it (from 0)
  // The corrections at the EGI record before the gap and at the one after
  // it (NaN when the merge ended inside the gap and did not write it).
  GapCorrection startCorrection{};
  GapCorrection endCorrection{};
  // Metres between the last draped sample and the EGI record after the gap:
  // the straight-line (chord) distance between their geocentric (ECEF, WGS84)
  // positions. NaN without a draped sample or without the record after it.
  double closingError = std::numeric_limits<double>::quiet_NaN();
};

// The flag of a merged row.
enum class RowFlag : std::int32_t { Egi = 0, Draped = 1 };

// The merged track: EGI records (flag Egi) and, inside every gap, the OXTS
// samples draped onto the EGI track (flag Draped), in output order.
struct MergedTrack {
  Track rows;
  std::vector<RowFlag> flags;
};

// The figures of the final report.
struct MergeSummary {
  int egiRecordsWritten = 0;
  int drapedSamples = 0;
  double gapPercentage = 0.0;  // share of the matched EGI span covered by gaps
};

// The merged track as the merge describes it, without a copy: the matched
// EGI records, each followed by the OXTS samples draped into the gap after
// it. A draped row's values are computed when asked for. Valid while the
// tracks it views live (during SpliceHooks::merged).
class MergedRows {
 public:
  // A row: matched EGI record `index`, or OXTS sample `index` draped; for
  // a draped row given by forEach, also the matched EGI record before its
  // gap (the interpolation then needs no search).
  static constexpr std::size_t kNoGap = static_cast<std::size_t>(-1);
  struct Row {
    RowFlag flag;
    std::size_t index;
    std::size_t egiBefore = kNoGap;
  };

  MergedRows(TrackView oxts, TrackView egi, TrackView smoothed, std::span<const Gap> gaps,
             std::size_t egiRows);
  // The rows of a merged track already computed (a row's index is then its
  // place in `merged`), with the smoothed differences and gaps it came with.
  MergedRows(const MergedTrack& merged, TrackView smoothed, std::span<const Gap> gaps)
      : smoothed_(smoothed), gaps_(gaps), computed_(&merged) {
    for (RowFlag flag : merged.flags) ++(flag == RowFlag::Egi ? egiRows_ : drapedRows_);
  }

  std::size_t size() const { return egiRows_ + drapedRows_; }
  std::size_t egiRows() const { return egiRows_; }
  std::size_t drapedRows() const { return drapedRows_; }

  // Calls visit(Row) for every row, in output order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    if (computed_ != nullptr) {
      for (std::size_t i = 0; i < computed_->flags.size(); ++i) visit(Row{computed_->flags[i], i});
      return;
    }
    std::size_t g = 0;
    for (std::size_t k = 0; k < egiRows_; ++k) {
      visit(Row{RowFlag::Egi, k});
      if (g < gaps_.size() && gaps_[g].egiBefore == k) {
        const Gap& gap = gaps_[g++];
        for (std::size_t j = gap.firstDraped; j < gap.firstDraped + gap.drapedSamples; ++j) {
          visit(Row{RowFlag::Draped, j, gap.egiBefore});
        }
      }
    }
  }

  double time(Row row) const {
    if (computed_ != nullptr) return computed_->rows.time[row.index];
    return row.flag == RowFlag::Egi ? egi_.time[row.index] : oxts_.time[row.index];
  }
  // An EGI row's values as matched (selected height, heading as read); a
  // draped row's: each OXTS channel minus the smoothed difference
  // interpolated at its time, the heading folded once.
  ChannelValues values(Row row) const;

  TrackView smoothed() const { return smoothed_; }  // at the matched EGI times
  std::span<const Gap> gaps() const { return gaps_; }

 private:
  TrackView oxts_;
  TrackView egi_;
  TrackView smoothed_;
  std::span<const Gap> gaps_;
  std::size_t egiRows_ = 0;
  std::size_t drapedRows_ = 0;
  bool smoothedTimesInOrder_ = false;
  const MergedTrack* computed_ = nullptr;
};

// Calls made by splice() between its phases, in this order, so that a
// caller can report and write as the merge goes: the views passed are valid
// during the call. A hook that throws ends the merge with that exception.
class SpliceHooks {
 public:
  virtual ~SpliceHooks() = default;
  // The OXTS track is about to be read.
  virtual void readingOxts() {}
  // The OXTS time of `sample` (from 0) is smaller than the one before it:
  // called before the stop " *** time inversion" is raised.
  virtual void oxtsTimeRunsBackwards(TrackView /*oxts*/, std::size_t /*sample*/) {}
  // The OXTS track is loaded (headings above 180 folded once); its report.
  // Fewer than two samples stop the merge after this call.
  virtual void oxtsRead(TrackView /*oxts*/, const SpacingReport& /*report*/) {}
  // The EGI records are about to be read.
  virtual void readingEgi() {}
  // The matched EGI records (selected height, heading as read) and the
  // OXTS-minus-EGI differences at their times. When the EGI reading ended
  // early (a stop or a failure of the source), this is called with what was
  // matched before it (readingEndedEarly), and the merge then ends as the
  // reading did.
  virtual void egiMatched(TrackView /*egi*/, TrackView /*differences*/,
                          bool /*readingEndedEarly*/) {}
  // The report of the matched EGI records (no first and last time). Fewer
  // than two records stop the merge after this call.
  virtual void egiRead(const SpacingReport& /*report*/) {}
  // The time constant the smoothing is about to use, in EGI samples, and
  // the median EGI spacing (seconds) it came from when it was given in
  // seconds (else 0).
  virtual void timeConstantChosen(double /*samples*/, double /*medianEgiSpacing*/) {}
  // The merged track, its gaps and the figures of the final report.
  virtual void merged(const MergedRows& /*rows*/, std::span<const Gap> /*gaps*/,
                      const MergeSummary& /*summary*/) {}
};

// What a merge gives besides what its hooks saw.
struct SpliceOutcome {
  // The time constant the smoothing used, in EGI samples, and the median
  // spacing of the matched EGI records (seconds) that turned
  // timeConstantSeconds into it (0 when it was not given).
  double drapingTimeConstant = 0.0;
  double medianEgiSpacing = 0.0;
  SpacingReport oxtsReport;  // count, span and spacing of the OXTS track
  SpacingReport egiReport;   // the same for the matched EGI records (no span)
  std::vector<Gap> gaps;
  MergeSummary summary;
};

// The merge: loads the OXTS track, matches the EGI records inside its span
// (the first EGI record only gives the time the first spacing is measured
// from), smooths the differences, plans the merged track and drapes the
// OXTS samples of every gap. Raises SpliceStop where the merge stops with a
// text, TrackProblemError for a record that fails the strict checks (when
// parameters.strict), Error for a height column other than the two, and
// whatever the sources raise.
SpliceOutcome splice(RecordSource<kOxtsRecordWidth>& oxts, RecordSource<kEgiRecordWidth>& egi,
                     const SpliceParameters& parameters, SpliceHooks& hooks);

struct SpliceResult {
  SpacingReport oxtsReport;                // count, span and spacing of the OXTS track
  SpacingReport egiReport;                 // the same for the matched EGI records (no span)
  Track matchedEgi;                        // the matched EGI records (selected height)
  DifferenceSeries rawDifferences;         // OXTS minus EGI at the matched EGI times
  DifferenceSeries smoothedDifferences;    // the same after the smoothing
  MergedTrack merged;
  std::vector<Gap> gaps;
  MergeSummary summary;
};

// Where the merge's large arrays, and the reading and writing buffers of
// the track files, take their memory from: ordinary pages, or transparent
// huge pages where the system offers them ("always" or "madvise" in
// /sys/kernel/mm/transparent_hugepage/enabled). Auto (the default) asks for
// them only for arrays of several megabytes, and only while they prove
// cheaper than ordinary pages (the first huge page of a block is timed);
// Never keeps ordinary pages; Always asks for them for every block, small
// ones too (for tests). The results are the same whichever is chosen.
// Applies to merges started afterwards, in the whole process.
enum class HugePages { Auto, Never, Always };
void setHugePages(HugePages setting);

// Splices two tracks held in memory, records one after the other in the
// file column order above (oxts.size() a multiple of kOxtsRecordWidth, egi
// of kEgiRecordWidth; a partial last record is ignored), and keeps every
// table. Raises SpliceStop where the program stops with a text, Error for
// an EGI track without records or a height column other than the two, and
// with parameters.strict TrackProblemError for a partial last record or a
// record that fails the checks (the file is "OXTS" or "EGI", the line the
// record's number from 1).
SpliceResult splice(std::span<const double> oxts, std::span<const double> egi,
                    const SpliceParameters& parameters);

}  // namespace navsplice

#include "navsplice/formats.hpp"
