// "NAME.csv", the merged track, and "NAME.differences.csv", the raw and the
// smoothed differences at the matched EGI times: comma-separated with a
// header row and LF line ends, for spreadsheets, pandas and GDAL.
//
// Every double is its shortest round-trip text (std::to_chars), non-finite
// values "nan", "inf" and "-inf". Headings of the track are in 0..360 on
// every row; heading differences stay in -180..180. With a date, a last
// column "utc" holds the calendar time (empty where there is none).
#include <cmath>
#include <optional>
#include <vector>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"

namespace navsplice::formats {
namespace {

class CsvWriter final : public OutputWriter {
 public:
  CsvWriter(const OutputSettings& settings, OutputSink& track, OutputSink& differences)
      : track_(track), differences_(differences) {
    if (settings.date) clock_.emplace(*settings.date);
  }

  // The smoothed differences come only with the merged track.
  void matched(TrackView /*egi*/, TrackView rawDifferences, bool /*readingEndedEarly*/) override {
    raw_ = rawDifferences.copy();
  }

  void merged(const MergedRows& rows, std::span<const Gap> /*gaps*/,
              const MergeSummary& /*summary*/) override {
    writeTrack(rows);
    writeDifferences(rows.smoothed());
  }

 private:
  void writeUtc(std::string& out, double hours) const {
    if (!clock_) return;
    out += ',';
    clock_->appendUtc(out, hours);
  }

  void writeTrack(const MergedRows& rows) {
    const std::vector<MergedRows::Row> order = rowsAndRuns(rows, {}).rows;
    BlockOutput out(track_);
    out.text += "time,lat,lon,height,att1,att2,heading,flag";
    out.text += clock_ ? ",utc\n" : "\n";
    renderer_.render(out, 0, order.size(), 100, [&](std::size_t i, std::string& text) {
      const MergedRows::Row row = order[i];
      const double time = rows.time(row);
      ChannelValues values = rows.values(row);
      values[static_cast<std::size_t>(Channel::Heading)] =
          headingIn0To360(channel(values, Channel::Heading));
      appendNumber(text, time);
      for (double value : values) {
        text += ',';
        appendNumber(text, value);
      }
      text += row.flag == RowFlag::Egi ? ",0" : ",1";
      writeUtc(text, time);
      text += '\n';
    });
    out.finish();
  }

  void writeDifferences(TrackView smoothed) {
    BlockOutput out(differences_);
    out.text +=
        "time,raw_lat,raw_lon,raw_height,raw_att1,raw_att2,raw_heading,smoothed_lat,"
        "smoothed_lon,smoothed_height,smoothed_att1,smoothed_att2,smoothed_heading";
    out.text += clock_ ? ",utc\n" : "\n";
    renderer_.render(out, 0, raw_.size(), 250, [&](std::size_t k, std::string& text) {
      appendNumber(text, raw_.time[k]);
      for (const std::vector<double>& column : raw_.channels) {
        text += ',';
        appendNumber(text, column[k]);
      }
      for (std::span<const double> column : smoothed.channels) {
        text += ',';
        appendNumber(text, k < column.size() ? column[k] : std::nan(""));
      }
      writeUtc(text, raw_.time[k]);
      text += '\n';
    });
    out.finish();
  }

  OutputSink& track_;
  OutputSink& differences_;
  std::optional<UtcClock> clock_;
  Track raw_;
  HalvesRenderer renderer_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeCsvWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  return std::make_unique<CsvWriter>(settings, *files[0], *files[1]);
}

}  // namespace navsplice::formats
