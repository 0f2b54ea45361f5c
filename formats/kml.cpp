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
    BlockOutput out(file_);
    out.text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
        "<Document>\n<name>navsplice</name>\n"
        "<Style id=\"egi\"><IconStyle><color>ffff7f00</color></IconStyle>"
        "<LineStyle><color>ffff7f00</color><width>2</width></LineStyle></Style>\n"
        "<Style id=\"draped\"><IconStyle><color>ff0000ff</color></IconStyle>"
        "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
    DrapedRunGaps gapNumbers(gaps);
    Run run;
    std::size_t runs = 0;
    forEachRun(
        rows,
        [&](RowFlag flag) {
          run.clear();
          run.flag = flag;
          run.gap = flag == RowFlag::Draped ? gapNumbers.next() : std::nullopt;
        },
        [&](MergedRows::Row row, const ChannelValues& values) { addRow(run, rows.time(row), values); },
        [&] { writePlacemark(out, run, ++runs); });
    out.text += "</Document>\n</kml>\n";
    out.finish();
  }

 private:
  struct Run {
    RowFlag flag = RowFlag::Egi;
    std::optional<std::size_t> gap;
    std::size_t rows = 0;
    std::size_t leftOut = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    std::string when;
    std::string coords;
    std::string angles;
    void clear() {
      gap.reset();
      rows = leftOut = 0;
      when.clear();
      coords.clear();
      angles.clear();
    }
  };

  void addRow(Run& run, double time, const ChannelValues& values) const {
    if (run.rows++ == 0) run.firstTime = time;
    run.lastTime = time;
    for (double value : values) {
      if (!std::isfinite(value)) {
        ++run.leftOut;
        return;
      }
    }
    const std::size_t whenStart = run.when.size();
    run.when += "<when>";
    if (!clock_.appendUtc(run.when, time)) {
      run.when.resize(whenStart);
      ++run.leftOut;
      return;
    }
    run.when += "</when>\n";
    run.coords += "<gx:coord>";
    appendNumber(run.coords, channel(values, Channel::Lon));
    run.coords += ' ';
    appendNumber(run.coords, channel(values, Channel::Lat));
    run.coords += ' ';
    appendNumber(run.coords, channel(values, Channel::Height));
    run.coords += "</gx:coord>\n";
    run.angles += "<gx:angles>";
    appendNumber(run.angles, headingIn0To360(channel(values, Channel::Heading)));
    run.angles += ' ';
    appendNumber(run.angles, channel(values, Channel::Att2));
    run.angles += ' ';
    appendNumber(run.angles, channel(values, Channel::Att1));
    run.angles += "</gx:angles>\n";
  }

  void writePlacemark(BlockOutput& out, const Run& run, std::size_t number) const {
    const bool draped = run.flag == RowFlag::Draped;
    std::string name = draped ? "draped samples" : "EGI records";
    if (run.gap) name += ", gap " + std::to_string(*run.gap);
    std::string description = "flag ";
    description += draped ? '1' : '0';
    description += ", hours ";
    appendNumber(description, run.firstTime);
    description += " to ";
    appendNumber(description, run.lastTime);
    description += ", rows ";
    appendInteger(description, run.rows);
    description += ", rows left out (a value not finite or no calendar time) ";
    appendInteger(description, run.leftOut);
    out.text += "<Placemark id=\"run";
    appendInteger(out.text, number);
    out.text += "\">\n<name>";
    appendXmlEscaped(out.text, name);
    out.text += "</name>\n<description>";
    appendXmlEscaped(out.text, description);
    out.text += "</description>\n<styleUrl>";
    out.text += draped ? "#draped" : "#egi";
    out.text += "</styleUrl>\n<gx:Track>\n<altitudeMode>absolute</altitudeMode>\n";
    out.text += run.when;
    out.text += run.coords;
    out.text += run.angles;
    out.text += "</gx:Track>\n</Placemark>\n";
    out.flushIfFull();
  }

  OutputSink& file_;
  UtcClock clock_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeKmlWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!settings.date) throw Error("the output format 'kml' needs the date the hours count from");
  return std::make_unique<KmlWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
