// "NAME.csv", the merged track, and "NAME.differences.csv", the raw and the
// smoothed differences at the matched EGI times: comma-separated with a
// header row and LF line ends, for spreadsheets, pandas and GDAL.
//
// Every double is its shortest round-trip text (std::to_chars), non-finite
// values "nan", "inf" and "-inf". Headings of the track are in 0..360 on
// every row; heading differences stay in -180..180. Times read in a base
// other than hours add a column of the time in that base (unix_time,
// gps_week_seconds, seconds_of_day; the differences: the EGI track's), and
// where the day is known a last column "utc" holds the calendar time
// (empty where there is none).
#include <cmath>
#include <vector>

#include "formats/number_text.hpp"
#include "formats/text_formats.hpp"
#include "formats/track_texts.hpp"
#include "parallel/halves.hpp"

namespace navsplice::formats {
namespace {

constexpr RowField kTrackFields[] = {RowField::Time, RowField::Lat,  RowField::Lon,
                                     RowField::Height, RowField::Att1, RowField::Att2,
                                     RowField::Heading};
constexpr RowField kBaseFields[] = {RowField::Base0, RowField::Base1};

// Rows of differences rendered at once, on two cores, and about the bytes
// of one.
constexpr std::size_t kDifferenceRows = 4096;
constexpr std::size_t kDifferenceBytesPerRow = 250;
// The most a line of differences takes, with the room the writers need.
constexpr std::size_t kDifferenceLineRoom = 16 * kNumberTextRoom;

class CsvWriter final : public TrackTextWriter {
 public:
  CsvWriter(const OutputSettings& settings, OutputSink& track, OutputSink& differences)
      : TrackTextWriter(settings, track), differences_(differences) {}

  // The smoothed differences come only with the merged track. The copy's
  // columns on two cores: the run waits for it (its fresh pages cost more
  // than the copying).
  void matched(TrackView /*egi*/, TrackView rawDifferences, bool /*readingEndedEarly*/) override {
    constexpr std::size_t kColumns = 1 + kChannelCount;
    parallel::inTwoHalves(kColumns, kColumns * rawDifferences.time.size(),
                          [&](std::size_t from, std::size_t to) {
                            for (std::size_t k = from; k < to; ++k) {
                              const std::span<const double> column =
                                  k == 0 ? rawDifferences.time : rawDifferences.channels[k - 1];
                              std::vector<double>& copy = k == 0 ? raw_.time : raw_.channels[k - 1];
                              copy.assign(column.begin(), column.end());
                            }
                          });
  }

  unsigned fields(const TimeColumns& times) const override {
    unsigned fields = 0;
    for (RowField field : kTrackFields) fields |= fieldBit(field);
    for (std::size_t k = 0; k < times.baseCount(); ++k) fields |= fieldBit(kBaseFields[k]);
    if (times.clock()) fields |= fieldBit(RowField::Utc);
    return fields;
  }

  void begin(const TrackTextContext& context) override {
    output().text += "time,lat,lon,height,att1,att2,heading,flag";
    output().text += context.times.header("");
    output().text += '\n';
    bases_ = context.times.baseCount();
    withUtc_ = context.times.clock().has_value();
  }

  void composeRows(int /*section*/, const Run& run, const RunFigures& /*figures*/,
                   std::size_t /*first*/, std::span<const RowText> texts,
                   TextBuffer& out) const override {
    const char flag = run.flag == RowFlag::Egi ? '0' : '1';
    for (const RowText& text : texts) {
      char* line = out.room(kLineRoom);
      line = text.copy(line, RowField::Time);
      for (std::size_t k = 1; k < std::size(kTrackFields); ++k) {
        *line++ = ',';
        line = text.copy(line, kTrackFields[k]);
      }
      *line++ = ',';
      *line++ = flag;
      for (std::size_t k = 0; k < bases_; ++k) {
        *line++ = ',';
        line = text.copy(line, kBaseFields[k]);
      }
      if (withUtc_) {
        *line++ = ',';
        line = text.copy(line, RowField::Utc);
      }
      *line++ = '\n';
      out.commit(line);
    }
  }

  void afterTrack(const MergedRows& rows, std::span<const Gap> /*gaps*/) override {
    writeDifferences(rows.smoothed());
  }
  bool hasFilesAfterTrack() const override { return true; }

 private:
  static constexpr std::size_t kLineRoom = kRowFields * (RowText::kFieldCopy + 1) + 4;

  void writeDifferences(TrackView smoothed) {
    const TimeColumns times(settings(), TimeColumns::Tracks::Egi);
    BlockOutput out(differences_);
    out.text +=
        "time,raw_lat,raw_lon,raw_height,raw_att1,raw_att2,raw_heading,smoothed_lat,"
        "smoothed_lon,smoothed_height,smoothed_att1,smoothed_att2,smoothed_heading";
    out.text += times.header("");
    out.text += '\n';
    TextBuffer halves[2];
    for (std::size_t block = 0; block < raw_.size(); block += kDifferenceRows) {
      const std::size_t count = std::min(kDifferenceRows, raw_.size() - block);
      const auto renderHalf = [&](std::size_t from, std::size_t to) {
        TextBuffer& text = halves[halfOf(to, count)];
        UtcClock::LastDay lastDay;
        for (std::size_t k = block + from; k < block + to; ++k) {
          char* line = text.room(kDifferenceLineRoom);
          line = writeDifferenceLine(line, k, smoothed, times, lastDay);
          text.commit(line);
        }
      };
      parallel::inTwoHalves(count, count * kDifferenceBytesPerRow, renderHalf);
      for (TextBuffer& half : halves) {
        out.append(half.view());
        half.clear();
      }
    }
    out.finish();
  }

  char* writeDifferenceLine(char* line, std::size_t k, TrackView smoothed, const TimeColumns& times,
                            UtcClock::LastDay& lastDay) const {
    const double time = raw_.time[k];
    double values[1 + 2 * kChannelCount];
    values[0] = time;
    for (std::size_t c = 0; c < kChannelCount; ++c) {
      values[1 + c] = raw_.channels[c][k];
      const std::span<const double> column = smoothed.channels[c];
      values[1 + kChannelCount + c] = k < column.size() ? column[k] : std::nan("");
    }
    line = writeShortestList(line, values, ',');
    for (std::size_t b = 0; b < times.baseCount(); ++b) {
      *line++ = ',';
      line = times.writeBase(line, b, time);
    }
    if (times.clock()) {
      *line++ = ',';
      if (char* end = times.clock()->writeUtc(line, time, lastDay)) line = end;
    }
    *line++ = '\n';
    return line;
  }

  OutputSink& differences_;
  Track raw_;
  std::size_t bases_ = 0;
  bool withUtc_ = false;
};

}  // namespace

std::unique_ptr<OutputWriter> makeCsvWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  return std::make_unique<CsvWriter>(settings, *files[0], *files[1]);
}

}  // namespace navsplice::formats
