// "NAME.gaps.csv", the gap report: one row per gap (a spacing of EGI records
// longer than the threshold), in merge order, numbered from 1: its start and
// end (hours), its length (seconds), the OXTS samples draped into it, the
// corrections at its start and end (the smoothed OXTS-minus-EGI difference
// in metres north, east and up in the local frame of the WGS84 ellipsoid at
// the EGI record, and in degrees of heading) and its closing error (the
// chord in metres between the last draped sample and the EGI record after
// the gap, between their geocentric positions). The engine computes the
// figures (Gap); a figure that does not exist (NaN) is an empty field.
// For EGI times read in a base other than hours, the start and end in that
// base follow (start_unix_time, end_unix_time, ...), and where the day is
// known start_utc and end_utc. LF line ends, shortest round-trip numbers.
#include <cmath>
#include <optional>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"
#include "formats/time_columns.hpp"

namespace navsplice::formats {
namespace {

void appendFigure(std::string& out, double value) {
  out += ',';
  if (!std::isnan(value)) appendNumber(out, value);
}

void appendCorrection(std::string& out, const GapCorrection& correction) {
  appendFigure(out, correction.north);
  appendFigure(out, correction.east);
  appendFigure(out, correction.up);
  appendFigure(out, correction.heading);
}

class GapReportWriter final : public OutputWriter {
 public:
  GapReportWriter(const OutputSettings& settings, OutputSink& file)
      : settings_(settings), file_(file) {}

  void merged(const MergedRows& /*rows*/, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    const TimeColumns times(settings_, TimeColumns::Tracks::Egi);
    BlockOutput out(file_);
    out.text +=
        "gap,start_time,end_time,seconds,draped_samples,start_north_m,start_east_m,start_up_m,"
        "start_heading_deg,end_north_m,end_east_m,end_up_m,end_heading_deg,closing_error_m";
    out.text += times.header("start_", false);
    out.text += times.header("end_", false);
    out.text += times.clock() ? ",start_utc,end_utc\n" : "\n";
    std::size_t number = 0;
    for (const Gap& gap : gaps) {
      appendInteger(out.text, ++number);
      appendFigure(out.text, gap.start);
      appendFigure(out.text, gap.end);
      appendFigure(out.text, gap.seconds);
      out.text += ',';
      appendInteger(out.text, gap.drapedSamples);
      appendCorrection(out.text, gap.startCorrection);
      appendCorrection(out.text, gap.endCorrection);
      appendFigure(out.text, gap.closingError);
      times.append(out.text, gap.start, false);
      times.append(out.text, gap.end, false);
      if (const std::optional<UtcClock>& clock = times.clock()) {
        out.text += ',';
        clock->appendUtc(out.text, gap.start);
        out.text += ',';
        clock->appendUtc(out.text, gap.end);
      }
      out.text += '\n';
      out.flushIfFull();
    }
    out.finish();
  }

 private:
  OutputSettings settings_;
  OutputSink& file_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGapReportWriter(const OutputSettings& settings,
                                                  std::span<OutputSink* const> files) {
  return std::make_unique<GapReportWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
