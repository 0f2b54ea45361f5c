// "NAME.gaps.csv", the gap report: one row per gap (a spacing of EGI records
// longer than the threshold), in merge order, numbered from 1: its start and
// end (hours), its length (seconds), the OXTS samples draped into it, the
// corrections at its start and end (the smoothed OXTS-minus-EGI difference
// in metres north, east and up in the local frame of the WGS84 ellipsoid at
// the EGI record, and in degrees of heading) and its closing error (the
// chord in metres between the last draped sample and the EGI record after
// the gap, between their geocentric positions). The engine computes the
// figures (Gap); a figure that does not exist (NaN) is an empty field.
// With a date, start_utc and end_utc follow. LF line ends, shortest
// round-trip numbers.
#include <cmath>
#include <optional>

#include "formats/text_formats.hpp"
#include "formats/text_output.hpp"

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
  GapReportWriter(const OutputSettings& settings, OutputSink& file) : file_(file) {
    if (settings.date) clock_.emplace(*settings.date);
  }

  void merged(const MergedRows& /*rows*/, std::span<const Gap> gaps,
              const MergeSummary& /*summary*/) override {
    BlockOutput out(file_);
    out.text +=
        "gap,start_time,end_time,seconds,draped_samples,start_north_m,start_east_m,start_up_m,"
        "start_heading_deg,end_north_m,end_east_m,end_up_m,end_heading_deg,closing_error_m";
    out.text += clock_ ? ",start_utc,end_utc\n" : "\n";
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
      if (clock_) {
        out.text += ',';
        clock_->appendUtc(out.text, gap.start);
        out.text += ',';
        clock_->appendUtc(out.text, gap.end);
      }
      out.text += '\n';
      out.flushIfFull();
    }
    out.finish();
  }

 private:
  OutputSink& file_;
  std::optional<UtcClock> clock_;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGapReportWriter(const OutputSettings& settings,
                                                  std::span<OutputSink* const> files) {
  return std::make_unique<GapReportWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
