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
    BlockOutput out(track_);
    out.text += "time,lat,lon,height,att1,att2,heading,flag";
    out.text += clock_ ? ",utc\n" : "\n";
    rows.forEach([&](MergedRows::Row row) {
      const double time = rows.time(row);
      ChannelValues values = rows.values(row);
      values[static_cast<std::size_t>(Channel::Heading)] =
          headingIn0To360(channel(values, Channel::Heading));
      appendNumber(out.text, time);
      for (double value : values) {
        out.text += ',';
        appendNumber(out.text, value);
      }
      out.text += row.flag == RowFlag::Egi ? ",0" : ",1";
      writeUtc(out.text, time);
      out.text += '\n';
      out.flushIfFull();
    });
    out.finish();
  }

  void writeDifferences(TrackView smoothed) {
    BlockOutput out(differences_);
    out.text +=
        "time,raw_lat,raw_lon,raw_height,raw_att1,raw_att2,raw_heading,smoothed_lat,"
        "smoothed_lon,smoothed_height,smoothed_att1,smoothed_att2,smoothed_heading";
    out.text += clock_ ? ",utc\n" : "\n";
    for (std::size_t k = 0; k < raw_.size(); ++k) {
      appendNumber(out.text, raw_.time[k]);
      for (const std::vector<double>& column : raw_.channels) {
        out.text += ',';
        appendNumber(out.text, column[k]);
      }
      for (std::span<const double> column : smoothed.channels) {
        out.text += ',';
        appendNumber(out.text, k < column.size() ? column[k] : std::nan(""));
      }
      writeUtc(out.text, raw_.time[k]);
      out.text += '\n';
      out.flushIfFull();
    }
    out.finish();
  }

  OutputSink& track_;
  OutputSink& differences_;
  std::optional<UtcClock> clock_;
  Track raw_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeCsvWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  return std::make_unique<CsvWriter>(settings, *files[0], *files[1]);
}

}  // namespace navsplice::formats
