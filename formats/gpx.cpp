// "NAME.gpx": the merged track in GPX 1.1, one track with one segment per
// run of rows of equal flag (EGI records, draped samples); every point has
// its height ("ele", metres) and its calendar time ("time", ISO 8601 UTC).
// Each segment ends with its flag, its gap's number (draped runs) and the
// rows left out in GPX extensions of their own namespace.
//
// A row with a non-finite position or height, or without a calendar time,
// cannot be a point: it is left out and counted. Numbers are shortest
// round-trip texts.
#include "formats/text_formats.hpp"
#include "formats/track_texts.hpp"

namespace navsplice::formats {
namespace {

class GpxWriter final : public TrackTextWriter {
 public:
  using TrackTextWriter::TrackTextWriter;

  unsigned fields(const TimeColumns& /*times*/) const override {
    return fieldBit(RowField::Lat) | fieldBit(RowField::Lon) | fieldBit(RowField::Height) |
           fieldBit(RowField::Utc);
  }

  void begin(const TrackTextContext& context) override {
    if (!context.times.clock()) {
      throw Error("the output format 'gpx' found no day the times count from");
    }
    output().text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"navsplice\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:navsplice=\"urn:navsplice:gpx:1\">\n"
        "<trk>\n<name>navsplice</name>\n"
        "<desc>segments alternate between EGI records (flag 0) and draped samples (flag 1)</desc>\n";
  }

  void beginRun(const TrackTextContext& /*context*/, const Run& /*run*/,
                const RunFigures& /*figures*/) override {
    output().text += "<trkseg>\n";
  }

  void composeRows(int /*section*/, const Run& /*run*/, const RunFigures& /*figures*/,
                   std::size_t /*first*/, std::span<const RowText> texts,
                   TextBuffer& out) const override {
    for (const RowText& text : texts) {
      if (!text.is(RowText::kPositionFinite) || !text.is(RowText::kHasUtc)) continue;
      char* line = out.room(kLineRoom);
      line = putLiteral(line, "<trkpt lat=\"");
      line = text.copy(line, RowField::Lat);
      line = putLiteral(line, "\" lon=\"");
      line = text.copy(line, RowField::Lon);
      line = putLiteral(line, "\"><ele>");
      line = text.copy(line, RowField::Height);
      line = putLiteral(line, "</ele><time>");
      line = text.copy(line, RowField::Utc);
      line = putLiteral(line, "</time></trkpt>\n");
      out.commit(line);
    }
  }

  void endRun(const TrackTextContext& /*context*/, const Run& run,
              const RunFigures& figures) override {
    std::string& out = output().text;
    out += "<extensions><navsplice:flag>";
    out += run.flag == RowFlag::Egi ? '0' : '1';
    out += "</navsplice:flag>";
    if (run.gap) {
      out += "<navsplice:gap>";
      appendInteger(out, *run.gap);
      out += "</navsplice:gap>";
    }
    out += "<navsplice:rows_left_out>";
    appendInteger(out, run.size() - figures.timedPositions);
    out += "</navsplice:rows_left_out></extensions>\n</trkseg>\n";
    output().flushIfFull();
  }

  void end(const TrackTextContext& /*context*/) override { output().text += "</trk>\n</gpx>\n"; }

 private:
  static constexpr std::size_t kLineRoom = 4 * RowText::kFieldCopy + 64;
};

}  // namespace

std::unique_ptr<OutputWriter> makeGpxWriter(const OutputSettings& settings,
                                            std::span<OutputSink* const> files) {
  if (!dayWillBeKnown(settings)) {
    throw Error("the output format 'gpx' needs the date the hours count from");
  }
  return std::make_unique<GpxWriter>(settings, *files[0]);
}

}  // namespace navsplice::formats
