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

class GeoJsonWriter final : public OutputWriter {
 public:
  GeoJsonWriter(const OutputSettings& settings, OutputSink& file) : file_(file) {
    if (settings.date) clock_.emplace(*settings.date);
  }

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    BlockOutput out(file_);
    out.text += "{\"type\":\"FeatureCollection\",\"features\":[";
    DrapedRunGaps gapNumbers(gaps);
    bool firstFeature = true;
    Run run;
    forEachRun(
        rows,
        [&](RowFlag flag) {
          run = Run{};
          run.flag = flag;
          if (flag == RowFlag::Draped) run.gap = gapNumbers.next();
        },
        [&](MergedRows::Row row, const ChannelValues& values) {
          const double time = rows.time(row);
          if (run.rows++ == 0) run.firstTime = time;
          run.lastTime = time;
          const double lat = channel(values, Channel::Lat);
          const double lon = channel(values, Channel::Lon);
          const double height = channel(values, Channel::Height);
          if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(height)) {
            ++run.leftOut;
            return;
          }
          if (run.positions++ > 0) run.coordinates += ",\n";
          run.coordinates += '[';
          appendNumber(run.coordinates, lon);
          run.coordinates += ',';
          appendNumber(run.coordinates, lat);
          run.coordinates += ',';
          appendNumber(run.coordinates, height);
          run.coordinates += ']';
        },
        [&] {
          out.text += firstFeature ? "\n" : ",\n";
          firstFeature = false;
          writeFeature(out, run);
        });
    out.text += "\n]}\n";
    out.finish();
  }

 private:
  struct Run {
    RowFlag flag = RowFlag::Egi;
    std::optional<std::size_t> gap;
    std::size_t rows = 0;
    std::size_t positions = 0;
    std::size_t leftOut = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    std::string coordinates;
  };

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

  void writeFeature(BlockOutput& out, const Run& run) const {
    out.text += "{\"type\":\"Feature\",\"geometry\":";
    if (run.positions == 0) {
      out.text += "null";
    } else {
      out.text += run.positions == 1 ? "{\"type\":\"Point\",\"coordinates\":\n"
                                     : "{\"type\":\"LineString\",\"coordinates\":[\n";
      out.text += run.coordinates;
      out.text += run.positions == 1 ? "}" : "]}";
    }
    out.text += ",\n\"properties\":{\"flag\":";
    out.text += run.flag == RowFlag::Egi ? '0' : '1';
    out.text += ",\"first_time\":";
    appendTime(out.text, run.firstTime);
    out.text += ",\"last_time\":";
    appendTime(out.text, run.lastTime);
    if (run.gap) {
      out.text += ",\"gap\":";
      appendInteger(out.text, *run.gap);
    }
    out.text += ",\"rows_left_out\":";
    appendInteger(out.text, run.leftOut);
    if (clock_) {
      out.text += ",\"first_utc\":";
      appendUtc(out.text, run.firstTime);
      out.text += ",\"last_utc\":";
      appendUtc(out.text, run.lastTime);
    }
    out.text += "}}";
    out.flushIfFull();
  }

  OutputSink& file_;
  std::optional<UtcClock> clock_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGeoJsonWriter(const OutputSettings& settings,
                                                std::span<OutputSink* const> files) {
  return std::make_unique<GeoJsonWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
