// The formats whose files hold the merged track as text (csv, geojson,
// kml, gpx), written in one pass: the rows are taken a window at a time,
// each row's values and texts made once (on two cores), and every format
// composes its lines from those texts while they are in cache.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/text_output.hpp"
#include "formats/time_columns.hpp"

namespace navsplice::formats {

// The texts of a row: its time (hours), its values (the heading in 0..360),
// its time in each base of the time columns, its calendar time.
enum class RowField : std::uint8_t {
  Time, Lat, Lon, Height, Att1, Att2, Heading, Base0, Base1, Utc
};
inline constexpr std::size_t kRowFields = 10;
constexpr unsigned fieldBit(RowField field) { return 1u << static_cast<unsigned>(field); }

// The texts of the rows of a window.
struct RowText {
  // What a row can be (bits of `flags`).
  static constexpr std::uint8_t kPositionFinite = 1;  // lat, lon and height
  static constexpr std::uint8_t kAllFinite = 2;       // every value
  static constexpr std::uint8_t kHasUtc = 4;          // a calendar time

  const char* text;
  std::uint16_t ends[kRowFields];  // the end of each field in text
  std::uint8_t flags;

  bool is(std::uint8_t flag) const { return (flags & flag) != 0; }
  std::size_t begin(RowField field) const {
    const auto k = static_cast<std::size_t>(field);
    return k == 0 ? 0 : ends[k - 1];
  }
  // Copies the field's text to `out` and returns its end. Copies a fixed
  // kFieldCopy bytes (a field is never longer; the text and `out` have room
  // past their ends).
  char* copy(char* out, RowField field) const {
    const std::size_t from = begin(field);
    std::memcpy(out, text + from, kFieldCopy);
    return out + (ends[static_cast<std::size_t>(field)] - from);
  }
  static constexpr std::size_t kFieldCopy = 48;
};

// Copies a literal text (without its terminating zero) to `out`; returns
// its end.
template <std::size_t n>
char* putLiteral(char* out, const char (&text)[n]) {
  std::memcpy(out, text, n - 1);
  return out + (n - 1);
}

// Figures of a run's rows that its text may need before them.
struct RunFigures {
  std::size_t positions = 0;        // rows with lat, lon and height finite
  std::size_t firstPosition = 0;    // the first of them
  std::size_t timedPositions = 0;   // those with a calendar time too
  std::size_t placedWithAngles = 0;  // every value finite and a calendar time
};

// What a format composes from.
struct TrackTextContext {
  const MergedRows& rows;
  const TimeColumns& times;
};

// A writer whose first file holds the merged track as text, composed in
// the pass it shares with the other such writers of a run (see
// joinWriters); its other files are written by afterTrack.
class TrackTextWriter : public OutputWriter {
 public:
  explicit TrackTextWriter(const OutputSettings& settings, OutputSink& file)
      : settings_(settings), output_(file) {}

  // Alone: the track in a pass of its own, the other files beside it.
  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& summary) final;

  // The fields its rows show (fieldBit()s).
  virtual unsigned fields(const TimeColumns& times) const = 0;
  // How many times a run lists its rows (a gx:Track lists the rows' times,
  // then their coordinates, then their angles).
  virtual int sections() const { return 1; }
  // The texts before the first run, around each run and after the last,
  // appended to output().text (this thread).
  virtual void begin(const TrackTextContext& /*context*/) {}
  virtual void beginRun(const TrackTextContext& /*context*/, const Run& /*run*/,
                        const RunFigures& /*figures*/) {}
  virtual void endRun(const TrackTextContext& /*context*/, const Run& /*run*/,
                      const RunFigures& /*figures*/) {}
  virtual void end(const TrackTextContext& /*context*/) {}
  // Appends the lines of section `section` of rows first .. first +
  // texts.size() - 1 of the run. Called on two threads at once, for two
  // parts of a window, each with its own `out`.
  virtual void composeRows(int section, const Run& run, const RunFigures& figures,
                           std::size_t first, std::span<const RowText> texts,
                           TextBuffer& out) const = 0;

  // The files after the first; may run on another thread while the
  // tracks are written (it touches only this writer's own files and
  // members). Whether there are any.
  virtual void afterTrack(const MergedRows& /*rows*/, std::span<const Gap> /*gaps*/) {}
  virtual bool hasFilesAfterTrack() const { return false; }

  BlockOutput& output() { return output_; }
  const OutputSettings& settings() const { return settings_; }

 private:
  OutputSettings settings_;
  BlockOutput output_;
};

// Writes the merged track in the formats of `writers` in one pass.
void writeTrackTexts(const MergedRows& rows, std::span<const Gap> gaps, const TimeColumns& times,
                     std::span<TrackTextWriter* const> writers);

// The writers of a run joined into one, for the same settings: their files
// written in the order of the writers, except that the tracks of the
// TrackTextWriters are written in one pass (where the first of them comes)
// and their other files (the differences) on the second core meanwhile.
std::unique_ptr<OutputWriter> joinWriters(std::vector<std::unique_ptr<OutputWriter>> writers,
                                          const OutputSettings& settings);

}  // namespace navsplice::formats
