// The list of output formats: a new format is a file of its own in this
// folder and one line here.
#include <array>

#include "formats/coo.hpp"
#include "formats/text_formats.hpp"
#include "formats/track_texts.hpp"
#include "navsplice/formats.hpp"

namespace navsplice {

std::span<const OutputFormat> outputFormats() {
  // Built on the first call and kept until the program ends, so the span and the pointers
  // findOutputFormat takes from it stay valid.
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

std::vector<std::unique_ptr<OutputWriter>> makeOutputWriters(
    std::span<const OutputFormat* const> chosen, const OutputSettings& settings,
    std::span<OutputSink* const> files) {
  std::vector<std::unique_ptr<OutputWriter>> writers;
  // The index of the first file not yet handed out. Each format takes as many files as it has
  // suffixes, in the order of `chosen`: for "coo" then "gpx", files 0 and 1, then file 2.
  std::size_t next = 0;
  for (const OutputFormat* format : chosen) {
    if (format->needsDate && !formats::dayWillBeKnown(settings)) {
      throw Error("the output format '" + std::string(format->name) +
                  "' needs the date the hours count from");
    }
    // `next` never passes files.size(), so the unsigned subtraction cannot wrap.
    if (files.size() - next < format->suffixes.size()) {
      throw Error("the output format '" + std::string(format->name) + "' is given too few files");
    }
    writers.push_back(format->makeWriter(settings, files.subspan(next, format->suffixes.size())));
    next += format->suffixes.size();
  }
  // The list returned has one element, what joinWriters makes of all the writers, so its indexes
  // do not follow those of `chosen`.
  std::vector<std::unique_ptr<OutputWriter>> joined;
  joined.push_back(formats::joinWriters(std::move(writers), settings));
  return joined;
}

}  // namespace navsplice
