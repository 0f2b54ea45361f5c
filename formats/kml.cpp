// "NAME.kml": the merged track in KML 2.2, one Placemark with a gx:Track
// (Google's extension, namespace gx) per run of rows of equal flag, EGI
// records and draped samples each in a style of their own. A gx:Track
// lists every row's "when" (ISO 8601 UTC), then every "gx:coord" ("lon lat
// height", altitudeMode absolute), then every "gx:angles" ("heading tilt
// roll": heading, att2, att1, the heading in 0..360).
//
// XML has no text for NaN in a coordinate: a row with a non-finite value
// or without a calendar time is left out of its track and counted in the
// Placemark's description. Numbers are shortest round-trip texts.
#include <cmath>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"

namespace navsplice::formats {
namespace {

class KmlWriter final : public OutputWriter {
 public:
  KmlWriter(const OutputSettings& settings, OutputSink& file)
      : file_(file), clock_(settings.date.value_or(CalendarDate{})) {}

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    const RowsAndRuns table = rowsAndRuns(rows, gaps);
    BlockOutput out(file_);
    out.text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
        "<Document>\n<name>navsplice</name>\n"
        "<Style id=\"egi\"><IconStyle><color>ffff7f00</color></IconStyle>"
        "<LineStyle><color>ffff7f00</color><width>2</width></LineStyle></Style>\n"
        "<Style id=\"draped\"><IconStyle><color>ff0000ff</color></IconStyle>"
        "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
    std::size_t number = 0;
    for (const Run& run : table.runs) writePlacemark(out, rows, table.rows, run, ++number);
    out.text += "</Document>\n</kml>\n";
    out.finish();
  }

 private:
  // Whether a row can be a point of a track: every value finite and a
  // calendar time.
  bool placed(const MergedRows& rows, MergedRows::Row row, const ChannelValues& values) const {
    for (double value : values) {
      if (!std::isfinite(value)) return false;
    }
    return clock_.hasTime(rows.time(row));
  }

  void writePlacemark(BlockOutput& out, const MergedRows& rows,
                      const std::vector<MergedRows::Row>& order, const Run& run,
                      std::size_t number) {
    std::size_t leftOut = 0;
    for (std::size_t i = run.first; i < run.end; ++i) {
      if (!placed(rows, order[i], rows.values(order[i]))) ++leftOut;
    }
    const bool draped = run.flag == RowFlag::Draped;
    std::string name = draped ? "draped samples" : "EGI records";
    if (run.gap) name += ", gap " + std::to_string(*run.gap);
    std::string description = "flag ";
    description += draped ? '1' : '0';
    description += ", hours ";
    appendNumber(description, rows.time(order[run.first]));
    description += " to ";
    appendNumber(description, rows.time(order[run.end - 1]));
    description += ", rows ";
    appendInteger(description, run.end - run.first);
    description += ", rows left out (a value not finite or no calendar time) ";
    appendInteger(description, leftOut);
    out.text += "<Placemark id=\"run";
    appendInteger(out.text, number);
    out.text += "\">\n<name>";
    appendXmlEscaped(out.text, name);
    out.text += "</name>\n<description>";
    appendXmlEscaped(out.text, description);
    out.text += "</description>\n<styleUrl>";
    out.text += draped ? "#draped" : "#egi";
    out.text += "</styleUrl>\n<gx:Track>\n<altitudeMode>absolute</altitudeMode>\n";
    // gx:Track lists every when, then every gx:coord, then every gx:angles:
    // three passes over the run rather than three copies of it in memory.
    renderer_.render(out, run.first, run.end, 40, [&](std::size_t i, std::string& text) {
      if (!placed(rows, order[i], rows.values(order[i]))) return;
      text += "<when>";
      clock_.appendUtc(text, rows.time(order[i]));
      text += "</when>\n";
    });
    renderer_.render(out, run.first, run.end, 50, [&](std::size_t i, std::string& text) {
      const ChannelValues values = rows.values(order[i]);
      if (!placed(rows, order[i], values)) return;
      text += "<gx:coord>";
      appendNumber(text, channel(values, Channel::Lon));
      text += ' ';
      appendNumber(text, channel(values, Channel::Lat));
      text += ' ';
      appendNumber(text, channel(values, Channel::Height));
      text += "</gx:coord>\n";
    });
    renderer_.render(out, run.first, run.end, 50, [&](std::size_t i, std::string& text) {
      const ChannelValues values = rows.values(order[i]);
      if (!placed(rows, order[i], values)) return;
      text += "<gx:angles>";
      appendNumber(text, headingIn0To360(channel(values, Channel::Heading)));
      text += ' ';
      appendNumber(text, channel(values, Channel::Att2));
      text += ' ';
      appendNumber(text, channel(values, Channel::Att1));
      text += "</gx:angles>\n";
    });
    out.text += "</gx:Track>\n</Placemark>\n";
    out.flushIfFull();
  }

  OutputSink& file_;
  UtcClock clock_;
  HalvesRenderer renderer_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeKmlWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!settings.date) throw Error("the output format 'kml' needs the date the hours count from");
  return std::make_unique<KmlWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
