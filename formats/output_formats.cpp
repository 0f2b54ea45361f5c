// The list of output formats: a new format is a file of its own in this
// folder and one line here.
#include <array>

#include "formats/coo.hpp"
#include "formats/text_formats.hpp"
#include "navsplice/formats.hpp"

namespace navsplice {

std::span<const OutputFormat> outputFormats() {
  static const std::array formats{
      OutputFormat{"coo", {".coo", ".dif"}, false, formats::makeCooWriter},
      OutputFormat{"csv", {".csv", ".differences.csv"}, false, formats::makeCsvWriter},
      OutputFormat{"geojson", {".geojson"}, false, formats::makeGeoJsonWriter},
      OutputFormat{"kml", {".kml"}, true, formats::makeKmlWriter},
      OutputFormat{"gpx", {".gpx"}, true, formats::makeGpxWriter},
      OutputFormat{"gaps", {".gaps.csv"}, false, formats::makeGapReportWriter},
  };
  return formats;
}

const OutputFormat* findOutputFormat(std::string_view name) {
  for (const OutputFormat& format : outputFormats()) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

}  // namespace navsplice
