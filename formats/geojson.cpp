// "NAME.geojson": the merged track as an RFC 7946 FeatureCollection, one
// feature per run of rows of equal flag (EGI records, draped samples). A run
// of one position is a Point, a longer one a LineString of [lon, lat,
// height] positions. RFC 7946 has no "crs" member: WGS84 longitude and
// latitude are implied.
//
// Properties: "flag" (0 or 1), "first_time" and "last_time" (hours, the
// run's first and last rows), for times read in a base other than hours
// the same in that base ("first_unix_time", "last_unix_time", ...), "gap"
// (the gap's number from 1, draped runs only), "rows_left_out" and, where
// the day is known, "first_utc" and "last_utc". JSON has no NaN or
// infinity: a row with a non-finite coordinate is left out of the geometry
// and counted in "rows_left_out"; a non-finite time is null. Numbers are
// shortest round-trip texts (std::to_chars).
#include <cmath>

#include "formats/number_text.hpp"
#include "formats/text_formats.hpp"
#include "formats/track_texts.hpp"

namespace navsplice::formats {
namespace {

class GeoJsonWriter final : public TrackTextWriter {
 public:
  using TrackTextWriter::TrackTextWriter;

  unsigned fields(const TimeColumns& /*times*/) const override {
    return fieldBit(RowField::Lat) | fieldBit(RowField::Lon) | fieldBit(RowField::Height);
  }

  void begin(const TrackTextContext& /*context*/) override {
    output().text += "{\"type\":\"FeatureCollection\",\"features\":[";
  }

  void beginRun(const TrackTextContext& /*context*/, const Run& run,
                const RunFigures& figures) override {
    std::string& out = output().text;
    out += run.first == 0 ? "\n" : ",\n";
    out += "{\"type\":\"Feature\",\"geometry\":";
    if (figures.positions == 0) {
      out += "null";
    } else {
      out += figures.positions == 1 ? "{\"type\":\"Point\",\"coordinates\":\n"
                                    : "{\"type\":\"LineString\",\"coordinates\":[\n";
    }
  }

  void composeRows(int /*section*/, const Run& /*run*/, const RunFigures& figures,
                   std::size_t first, std::span<const RowText> texts,
                   TextBuffer& out) const override {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const RowText& text = texts[i];
      if (!text.is(RowText::kPositionFinite)) continue;
      char* line = out.room(kLineRoom);
      if (first + i != figures.firstPosition) {
        *line++ = ',';
        *line++ = '\n';
      }
      *line++ = '[';
      line = text.copy(line, RowField::Lon);
      *line++ = ',';
      line = text.copy(line, RowField::Lat);
      *line++ = ',';
      line = text.copy(line, RowField::Height);
      *line++ = ']';
      out.commit(line);
    }
  }

  void endRun(const TrackTextContext& context, const Run& run,
              const RunFigures& figures) override {
    std::string& out = output().text;
    if (figures.positions > 0) out += figures.positions == 1 ? "}" : "]}";
    const double firstTime = context.rows.time(run.row(run.first));
    const double lastTime = context.rows.time(run.row(run.end - 1));
    out += ",\n\"properties\":{\"flag\":";
    out += run.flag == RowFlag::Egi ? '0' : '1';
    out += ",\"first_time\":";
    appendTime(out, firstTime);
    out += ",\"last_time\":";
    appendTime(out, lastTime);
    for (std::size_t k = 0; k < context.times.baseCount(); ++k) {
      appendBaseTime(out, "first_", context.times, k, firstTime);
      appendBaseTime(out, "last_", context.times, k, lastTime);
    }
    if (run.gap) {
      out += ",\"gap\":";
      appendInteger(out, *run.gap);
    }
    out += ",\"rows_left_out\":";
    appendInteger(out, run.size() - figures.positions);
    if (const std::optional<UtcClock>& clock = context.times.clock()) {
      out += ",\"first_utc\":";
      appendUtc(out, *clock, firstTime);
      out += ",\"last_utc\":";
      appendUtc(out, *clock, lastTime);
    }
    out += "}}";
    output().flushIfFull();
  }

  void end(const TrackTextContext& /*context*/) override { output().text += "\n]}\n"; }

 private:
  static constexpr std::size_t kLineRoom = 3 * RowText::kFieldCopy + 8;

  static void appendTime(std::string& out, double hours) {
    if (std::isfinite(hours)) {
      appendNumber(out, hours);
    } else {
      out += "null";
    }
  }
  static void appendBaseTime(std::string& out, const char* which, const TimeColumns& times,
                             std::size_t k, double hours) {
    out += ",\"";
    out += which;
    out += times.baseName(k);
    out += "\":";
    char text[kNumberTextRoom];
    char* end = times.writeBase(text, k, hours);
    if (end == text) {
      out += "null";
    } else {
      out.append(text, end);
    }
  }
  static void appendUtc(std::string& out, const UtcClock& clock, double hours) {
    out += '"';
    if (clock.appendUtc(out, hours)) {
      out += '"';
    } else {
      out.back() = 'n';
      out += "ull";
    }
  }
};

}  // namespace

std::unique_ptr<OutputWriter> makeGeoJsonWriter(const OutputSettings& settings,
                                                std::span<OutputSink* const> files) {
  return std::make_unique<GeoJsonWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
