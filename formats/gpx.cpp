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
    const RowsAndRuns table = rowsAndRuns(rows, gaps);
    BlockOutput out(file_);
    out.text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"navsplice\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:navsplice=\"urn:navsplice:gpx:1\">\n"
        "<trk>\n<name>navsplice</name>\n"
        "<desc>segments alternate between EGI records (flag 0) and draped samples (flag 1)</desc>\n";
    for (const Run& run : table.runs) {
      out.text += "<trkseg>\n";
      renderer_.render(out, run.first, run.end, 110, [&](std::size_t i, std::string& text) {
        const MergedRows::Row row = table.rows[i];
        const ChannelValues values = rows.values(row);
        if (!placed(values)) return;
        const std::size_t start = text.size();
        text += "<trkpt lat=\"";
        appendNumber(text, channel(values, Channel::Lat));
        text += "\" lon=\"";
        appendNumber(text, channel(values, Channel::Lon));
        text += "\"><ele>";
        appendNumber(text, channel(values, Channel::Height));
        text += "</ele><time>";
        if (!clock_.appendUtc(text, rows.time(row))) {
          text.resize(start);
          return;
        }
        text += "</time></trkpt>\n";
      });
      std::size_t leftOut = 0;
      for (std::size_t i = run.first; i < run.end; ++i) {
        const MergedRows::Row row = table.rows[i];
        if (!placed(rows.values(row)) || !clock_.hasTime(rows.time(row))) ++leftOut;
      }
      out.text += "<extensions><navsplice:flag>";
      out.text += run.flag == RowFlag::Egi ? '0' : '1';
      out.text += "</navsplice:flag>";
      if (run.gap) {
        out.text += "<navsplice:gap>";
        appendInteger(out.text, *run.gap);
        out.text += "</navsplice:gap>";
      }
      out.text += "<navsplice:rows_left_out>";
      appendInteger(out.text, leftOut);
      out.text += "</navsplice:rows_left_out></extensions>\n</trkseg>\n";
    }
    out.text += "</trk>\n</gpx>\n";
    out.finish();
  }

 private:
  static bool placed(const ChannelValues& values) {
    return std::isfinite(channel(values, Channel::Lat)) &&
           std::isfinite(channel(values, Channel::Lon)) &&
           std::isfinite(channel(values, Channel::Height));
  }

  OutputSink& file_;
  UtcClock clock_;
  HalvesRenderer renderer_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGpxWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!settings.date) throw Error("the output format 'gpx' needs the date the hours count from");
  return std::make_unique<GpxWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
