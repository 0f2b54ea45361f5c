// The merge as a library: read track files with the program's exact reader,
// splice two tracks held in memory, and render the rows of its output files.
// No function here prints, exits or touches the working directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "navsplice/track.hpp"

namespace navsplice {

// Numbers per record of each track file, in file column order.
// OXTS: time (hours), lat, lon, height, att1, att2, heading.
// EGI: time, lat, lon, height A, att1, att2, heading, height B.
inline constexpr std::size_t kOxtsRecordWidth = 7;
inline constexpr std::size_t kEgiRecordWidth = 8;

// Which EGI column is the height: column 4 (height A) or column 8 (height B).
enum class HeightColumn { Fourth, Eighth };

struct SpliceParameters {
  double gapThreshold = 0.0;  // seconds: an EGI spacing above it is filled with OXTS samples
  // Time constant of the smoothing, counted in EGI samples (the filter steps
  // by 1.0 a sample); 0, negative or NaN: no smoothing.
  double drapingTimeConstant = 0.0;
  HeightColumn heightColumn = HeightColumn::Fourth;
};

// One EGI spacing longer than the gap threshold, in merge order.
struct Gap {
  double start = 0.0;    // time of the EGI record before the gap (hours)
  double end = 0.0;      // time of the EGI record after it
  double seconds = 0.0;  // its length
  std::size_t drapedSamples = 0;  // OXTS samples draped into it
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

struct SpliceResult {
  SpacingReport oxtsReport;                // count, span and spacing of the OXTS track
  SpacingReport egiReport;                 // the same for the matched EGI records (no span)
  DifferenceSeries rawDifferences;         // OXTS minus EGI at the matched EGI times
  DifferenceSeries smoothedDifferences;    // the same after the smoothing
  MergedTrack merged;
  std::vector<Gap> gaps;
  MergeSummary summary;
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

// A track file that could not be read; what() is the diagnostic, its lines
// joined by line feeds; status() is the exit status the program gives it.
class TrackFileError : public Error {
 public:
  TrackFileError(const std::vector<std::string>& lines, int status);
  const std::vector<std::string>& lines() const { return lines_; }
  int status() const { return status_; }

 private:
  std::vector<std::string> lines_;
  int status_;
};

// Reads a whole track file with the program's reader: records of
// kOxtsRecordWidth or kEgiRecordWidth numbers, returned one after the other.
// Values the file leaves out (nulls, a slash) are 0 in an OXTS record and
// keep the previous record's value in an EGI record, as the program reads
// them. Raises TrackFileError (diagnostics name unit 10 for OXTS and 11 for
// EGI files, as the program's do).
std::vector<double> readOxtsFile(const std::string& path);
std::vector<double> readEgiFile(const std::string& path);

// Splices two tracks held in memory, records one after the other in the
// file column order above (oxts.size() a multiple of kOxtsRecordWidth, egi
// of kEgiRecordWidth; a partial last record is ignored). The first EGI
// record only gives the time the first spacing is measured from. Raises
// SpliceStop where the program stops with a text, std::invalid_argument
// for an EGI track without records.
SpliceResult splice(std::span<const double> oxts, std::span<const double> egi,
                    const SpliceParameters& parameters);

// One line of "navsplice.coo" (73 columns) and of "navsplice.dif" (70
// columns), each followed by CR LF.
std::string mergedLine(double time, const ChannelValues& values, RowFlag flag);
std::string differenceLine(double time, const ChannelValues& values);

}  // namespace navsplice
