// "NAME.gpx": the merged track in GPX 1.1, one track with one segment per
// run of rows of equal flag (EGI records, draped samples); every point has
// its height ("ele", metres) and its calendar time ("time", ISO 8601 UTC).
// Each segment ends with its flag, its gap's number (draped runs) and the
// rows left out in GPX extensions of their own namespace.
//
// A row with a non-finite position or height, or without a calendar time,
// cannot be a point: it is left out and counted. Numbers are shortest
// round-trip texts.
#include <cmath>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"

namespace navsplice::formats {
namespace {

class GpxWriter final : public OutputWriter {
 public:
  GpxWriter(const OutputSettings& settings, OutputSink& file)
      : file_(file), clock_(settings.date.value_or(CalendarDate{})) {}

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    BlockOutput out(file_);
    out.text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"navsplice\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:navsplice=\"urn:navsplice:gpx:1\">\n"
        "<trk>\n<name>navsplice</name>\n"
        "<desc>segments alternate between EGI records (flag 0) and draped samples (flag 1)</desc>\n";
    DrapedRunGaps gapNumbers(gaps);
    RowFlag flag = RowFlag::Egi;
    std::optional<std::size_t> gap;
    std::size_t leftOut = 0;
    std::string time;
    forEachRun(
        rows,
        [&](RowFlag runFlag) {
          flag = runFlag;
          gap = flag == RowFlag::Draped ? gapNumbers.next() : std::nullopt;
          leftOut = 0;
          out.text += "<trkseg>\n";
        },
        [&](MergedRows::Row row, const ChannelValues& values) {
          const double lat = channel(values, Channel::Lat);
          const double lon = channel(values, Channel::Lon);
          const double height = channel(values, Channel::Height);
          time.clear();
          if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(height) ||
              !clock_.appendUtc(time, rows.time(row))) {
            ++leftOut;
            return;
          }
          out.text += "<trkpt lat=\"";
          appendNumber(out.text, lat);
          out.text += "\" lon=\"";
          appendNumber(out.text, lon);
          out.text += "\"><ele>";
          appendNumber(out.text, height);
          out.text += "</ele><time>";
          out.text += time;
          out.text += "</time></trkpt>\n";
          out.flushIfFull();
        },
        [&] {
          out.text += "<extensions><navsplice:flag>";
          out.text += flag == RowFlag::Egi ? '0' : '1';
          out.text += "</navsplice:flag>";
          if (gap) {
            out.text += "<navsplice:gap>";
            appendInteger(out.text, *gap);
            out.text += "</navsplice:gap>";
          }
          out.text += "<navsplice:rows_left_out>";
          appendInteger(out.text, leftOut);
          out.text += "</navsplice:rows_left_out></extensions>\n</trkseg>\n";
        });
    out.text += "</trk>\n</gpx>\n";
    out.finish();
  }

 private:
  OutputSink& file_;
  UtcClock clock_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGpxWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!settings.date) throw Error("the output format 'gpx' needs the date the hours count from");
  return std::make_unique<GpxWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
