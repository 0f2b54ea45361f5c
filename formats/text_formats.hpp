// The writers of the text output formats besides "coo": each a file of its
// own in this folder, listed in output_formats.cpp. Those of csv, geojson,
// kml and gpx are TrackTextWriters (track_texts.hpp).
#pragma once
#include <memory>
#include <span>

#include "navsplice/formats.hpp"

namespace navsplice::formats {

// "csv": files[0] the merged track, files[1] the raw and smoothed
// differences.
std::unique_ptr<OutputWriter> makeCsvWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files);
// "geojson": files[0], a FeatureCollection of the runs of equal flag.
std::unique_ptr<OutputWriter> makeGeoJsonWriter(const OutputSettings& settings,
                                                std::span<OutputSink* const> files);
// "kml": files[0], a gx:Track per run of equal flag (needs a day).
std::unique_ptr<OutputWriter> makeKmlWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files);
// "gpx": files[0], one track with a segment per run of equal flag (needs a
// day).
std::unique_ptr<OutputWriter> makeGpxWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files);
// "gaps": files[0], a row of figures per gap.
std::unique_ptr<OutputWriter> makeGapReportWriter(const OutputSettings& settings,
                                                  std::span<OutputSink* const> files);

}  // namespace navsplice::formats
