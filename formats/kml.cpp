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
#include "formats/track_texts.hpp"

namespace navsplice::formats {
namespace {

class KmlWriter final : public TrackTextWriter {
 public:
  using TrackTextWriter::TrackTextWriter;

  unsigned fields(const TimeColumns& /*times*/) const override {
    return fieldBit(RowField::Lat) | fieldBit(RowField::Lon) | fieldBit(RowField::Height) |
           fieldBit(RowField::Att1) | fieldBit(RowField::Att2) | fieldBit(RowField::Heading) |
           fieldBit(RowField::Utc);
  }
  // The times, the coordinates, the angles.
  int sections() const override { return 3; }

  void begin(const TrackTextContext& context) override {
    if (!context.times.clock()) {
      throw Error("the output format 'kml' found no day the times count from");
    }
    output().text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
        "<Document>\n<name>navsplice</name>\n"
        "<Style id=\"egi\"><IconStyle><color>ffff7f00</color></IconStyle>"
        "<LineStyle><color>ffff7f00</color><width>2</width></LineStyle></Style>\n"
        "<Style id=\"draped\"><IconStyle><color>ff0000ff</color></IconStyle>"
        "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
  }

  void beginRun(const TrackTextContext& context, const Run& run,
                const RunFigures& figures) override {
    const bool draped = run.flag == RowFlag::Draped;
    std::string name = draped ? "draped samples" : "EGI records";
    if (run.gap) name += ", gap " + std::to_string(*run.gap);
    std::string description = "flag ";
    description += draped ? '1' : '0';
    description += ", hours ";
    appendNumber(description, context.rows.time(run.row(run.first)));
    description += " to ";
    appendNumber(description, context.rows.time(run.row(run.end - 1)));
    description += ", rows ";
    appendInteger(description, run.size());
    description += ", rows left out (a value not finite or no calendar time) ";
    appendInteger(description, run.size() - figures.placedWithAngles);
    std::string& out = output().text;
    out += "<Placemark id=\"run";
    appendInteger(out, ++placemarks_);
    out += "\">\n<name>";
    appendXmlEscaped(out, name);
    out += "</name>\n<description>";
    appendXmlEscaped(out, description);
    out += "</description>\n<styleUrl>";
    out += draped ? "#draped" : "#egi";
    out += "</styleUrl>\n<gx:Track>\n<altitudeMode>absolute</altitudeMode>\n";
  }

  void composeRows(int section, const Run& /*run*/, const RunFigures& /*figures*/,
                   std::size_t /*first*/, std::span<const RowText> texts,
                   TextBuffer& out) const override {
    for (const RowText& text : texts) {
      if (!text.is(RowText::kAllFinite) || !text.is(RowText::kHasUtc)) continue;
      char* line = out.room(kLineRoom);
      if (section == 0) {
        line = putLiteral(line, "<when>");
        line = text.copy(line, RowField::Utc);
        line = putLiteral(line, "</when>\n");
      } else if (section == 1) {
        line = putLiteral(line, "<gx:coord>");
        line = text.copy(line, RowField::Lon);
        *line++ = ' ';
        line = text.copy(line, RowField::Lat);
        *line++ = ' ';
        line = text.copy(line, RowField::Height);
        line = putLiteral(line, "</gx:coord>\n");
      } else {
        line = putLiteral(line, "<gx:angles>");
        line = text.copy(line, RowField::Heading);
        *line++ = ' ';
        line = text.copy(line, RowField::Att2);
        *line++ = ' ';
        line = text.copy(line, RowField::Att1);
        line = putLiteral(line, "</gx:angles>\n");
      }
      out.commit(line);
    }
  }

  void endRun(const TrackTextContext& /*context*/, const Run& /*run*/,
              const RunFigures& /*figures*/) override {
    output().text += "</gx:Track>\n</Placemark>\n";
    output().flushIfFull();
  }

  void end(const TrackTextContext& /*context*/) override {
    output().text += "</Document>\n</kml>\n";
  }

 private:
  static constexpr std::size_t kLineRoom = 3 * RowText::kFieldCopy + 32;

  std::size_t placemarks_ = 0;
};

}  // namespace

std::unique_ptr<OutputWriter> makeKmlWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!dayWillBeKnown(settings)) {
    throw Error("the output format 'kml' needs the date the hours count from");
  }
  return std::make_unique<KmlWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
