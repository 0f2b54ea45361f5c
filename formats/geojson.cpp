// "NAME.geojson": the merged track as an RFC 7946 FeatureCollection, one
// feature per run of rows of equal flag (EGI records, draped samples). A run
// of one position is a Point, a longer one a LineString of [lon, lat,
// height] positions. RFC 7946 has no "crs" member: WGS84 longitude and
// latitude are implied.
//
// Properties: "flag" (0 or 1), "first_time" and "last_time" (hours, the
// run's first and last rows), "gap" (the gap's number from 1, draped runs
// only), "rows_left_out" and, with a date, "first_utc" and "last_utc".
// JSON has no NaN or infinity: a row with a non-finite coordinate is left
// out of the geometry and counted in "rows_left_out"; a non-finite time is
// null. Numbers are shortest round-trip texts (std::to_chars).
#include <cmath>
#include <optional>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"

namespace navsplice::formats {
namespace {

bool placed(const ChannelValues& values) {
  return std::isfinite(channel(values, Channel::Lat)) &&
         std::isfinite(channel(values, Channel::Lon)) &&
         std::isfinite(channel(values, Channel::Height));
}

class GeoJsonWriter final : public OutputWriter {
 public:
  GeoJsonWriter(const OutputSettings& settings, OutputSink& file) : file_(file) {
    if (settings.date) clock_.emplace(*settings.date);
  }

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    const RowsAndRuns table = rowsAndRuns(rows, gaps);
    BlockOutput out(file_);
    out.text += "{\"type\":\"FeatureCollection\",\"features\":[";
    for (const Run& run : table.runs) {
      out.text += run.first == 0 ? "\n" : ",\n";
      writeFeature(out, rows, table.rows, run);
    }
    out.text += "\n]}\n";
    out.finish();
  }

 private:
  void appendTime(std::string& out, double hours) const {
    if (std::isfinite(hours)) {
      appendNumber(out, hours);
    } else {
      out += "null";
    }
  }
  void appendUtc(std::string& out, double hours) const {
    out += '"';
    if (clock_->appendUtc(out, hours)) {
      out += '"';
    } else {
      out.back() = 'n';
      out += "ull";
    }
  }

  void writeFeature(BlockOutput& out, const MergedRows& rows,
                    const std::vector<MergedRows::Row>& order, const Run& run) {
    // The positions are counted first: one is a Point, more a LineString.
    std::size_t positions = 0;
    std::size_t firstPlaced = run.end;
    for (std::size_t i = run.first; i < run.end; ++i) {
      if (!placed(rows.values(order[i]))) continue;
      if (positions++ == 0) firstPlaced = i;
    }
    out.text += "{\"type\":\"Feature\",\"geometry\":";
    if (positions == 0) {
      out.text += "null";
    } else {
      out.text += positions == 1 ? "{\"type\":\"Point\",\"coordinates\":\n"
                                 : "{\"type\":\"LineString\",\"coordinates\":[\n";
      renderer_.render(out, firstPlaced, run.end, 40, [&](std::size_t i, std::string& text) {
        const ChannelValues values = rows.values(order[i]);
        if (!placed(values)) return;
        if (i != firstPlaced) text += ",\n";
        text += '[';
        appendNumber(text, channel(values, Channel::Lon));
        text += ',';
        appendNumber(text, channel(values, Channel::Lat));
        text += ',';
        appendNumber(text, channel(values, Channel::Height));
        text += ']';
      });
      out.text += positions == 1 ? "}" : "]}";
    }
    const double firstTime = rows.time(order[run.first]);
    const double lastTime = rows.time(order[run.end - 1]);
    out.text += ",\n\"properties\":{\"flag\":";
    out.text += run.flag == RowFlag::Egi ? '0' : '1';
    out.text += ",\"first_time\":";
    appendTime(out.text, firstTime);
    out.text += ",\"last_time\":";
    appendTime(out.text, lastTime);
    if (run.gap) {
      out.text += ",\"gap\":";
      appendInteger(out.text, *run.gap);
    }
    out.text += ",\"rows_left_out\":";
    appendInteger(out.text, run.end - run.first - positions);
    if (clock_) {
      out.text += ",\"first_utc\":";
      appendUtc(out.text, firstTime);
      out.text += ",\"last_utc\":";
      appendUtc(out.text, lastTime);
    }
    out.text += "}}";
    out.flushIfFull();
  }

  OutputSink& file_;
  std::optional<UtcClock> clock_;
  HalvesRenderer renderer_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGeoJsonWriter(const OutputSettings& settings,
                                                std::span<OutputSink* const> files) {
  return std::make_unique<GeoJsonWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
