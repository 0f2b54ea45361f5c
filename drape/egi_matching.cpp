#include "drape/egi_matching.hpp"

#include <array>

#include "drape/capacity.hpp"
#include "drape/egi_source.hpp"
#include "drape/layouts.hpp"
#include "drape/parallel.hpp"
#include "drape/rlin.hpp"
#include "textio/list_output.hpp"

namespace navsplice::drape {
namespace {

// Lines of "navsplice.dif" are rendered in blocks of this many records, on
// a second thread while the next block is matched.
constexpr std::size_t kDifferenceBlock = 8192;

// The six differences of one matched record, in file order (lat, lon,
// height, att1, att2, heading).
std::array<double, 6> differencesAt(const OxtsTrack& track, double time, const EgiRecord& egi,
                                    double egiHeight) {
  // One search serves all six channels: they share the knot times.
  const RlinPoint point = rlinLocate(time, track.time.data(), track.count());
  auto plain = [&](const std::vector<double>& channel) {
    return rlinValue(point, track.time.data(), channel.data(), false);
  };
  const double heading = rlinValue(point, track.time.data(), track.heading.data(), true);
  return {plain(track.lat) - egi.lat,   plain(track.lon) - egi.lon,
          plain(track.height) - egiHeight, plain(track.att1) - egi.att1,
          plain(track.att2) - egi.att2, foldHeading(heading - egi.heading)};
}

using DifferenceRow = std::array<double, 7>;  // time and the six differences

void renderDifferenceLines(const std::vector<DifferenceRow>& rows,
                           textio::FileRecordBlock& block) {
  for (const DifferenceRow& row : rows) {
    layouts::renderDifferenceRow(block.addRecord(layouts::kDifferenceRowColumns), row);
  }
}

// Writes the lines of "navsplice.dif" in order. A full block is rendered on
// the helper thread while the next one fills, and written when that one is
// full too (or at the end).
class DifferenceWriter {
 public:
  explicit DifferenceWriter(textio::FileOutputUnit& file) : file_(file) {
    filling_.reserve(kDifferenceBlock);
  }

  void add(const DifferenceRow& row) {
    if (!started_) {
      started_ = true;
      file_.beginWriting();  // the file opens at its first line
    }
    filling_.push_back(row);
    if (filling_.size() == kDifferenceBlock) handOver();
  }

  // Writes every line added. deferWrite: the run is ending; the lines only
  // join the buffer and are written by the end of the run.
  void finish(bool deferWrite) {
    writeRendered(deferWrite);
    renderDifferenceLines(filling_, rendered_);
    filling_.clear();
    writeRendered(deferWrite);
  }

 private:
  void handOver() {
    writeRendered(false);
    std::swap(filling_, rendering_);
    filling_.clear();
    helper_.start([this] { renderDifferenceLines(rendering_, rendered_); });
  }

  // Waits for the block on the helper and writes it.
  void writeRendered(bool deferWrite) {
    helper_.wait();
    const std::string_view lines = rendered_.text();
    rendered_.clear();  // the bytes stay valid until the next rendering
    file_.putRenderedRecords(lines, deferWrite);
  }

  textio::FileOutputUnit& file_;
  bool started_ = false;
  std::vector<DifferenceRow> filling_;    // rows of the block being matched
  std::vector<DifferenceRow> rendering_;  // rows of the block on the helper
  textio::FileRecordBlock rendered_;
  HelperThread helper_;  // last: stops before the blocks it uses go
};

void matchRecords(EgiRecordSource& source, const OxtsTrack& track, const ControlInput& control,
                  textio::Connections& run, DifferenceSeries& series, DifferenceWriter& writer,
                  double prevTime, EgiRecord& buffer, SpacingReport& report) {
  const double firstOxts = track.time.front();
  const double lastOxts = track.time.back();
  const bool selectorTrue = control.heightSelector != 0;
  double sum = 0.0;
  for (;;) {
    if (series.count() == maxn) throw textio::RunStop{"*** too many egi pts, increase maxn"};
    if (!source.readNext(buffer)) break;
    const double time = buffer.time;
    if (time < firstOxts) continue;
    if (time > lastOxts) break;

    const int k = series.count() + 1;
    const double dt = (time - prevTime) * 3600.0;
    sum += dt;
    if (dt > report.largestSpacing && k > 1) {
      report.largestSpacing = dt;
      report.timeAtLargest = time;
    }
    const double height = buffer.height(selectorTrue);
    const std::array<double, 6> d = differencesAt(track, time, buffer, height);
    series.append(time, d);
    writer.add({time, d[0], d[1], d[2], d[3], d[4], d[5]});
    run.spool().appendSpoolRecord(
        {time, buffer.lat, buffer.lon, height, buffer.att1, buffer.att2, buffer.heading});
    prevTime = time;
  }
  report.count = series.count();
  report.averageSpacing = sum / static_cast<double>(report.count);
}

}  // namespace

DifferenceSeries matchEgiRecords(textio::Connections& run, EgiRecordSource& source,
                                 const OxtsTrack& track, const ControlInput& control) {
  textio::StandardOutputUnit& out = run.standardOutput();
  textio::writeListLine(out, {});
  textio::writeListLine(out, {textio::ListItem("- Reading EGI data")});

  // The file's first record only sets the starting time; of its values only
  // the two height columns stay in the buffer.
  EgiRecord buffer;
  source.readFirst(buffer);
  const double firstTime = buffer.time;
  buffer = EgiRecord{0.0, 0.0, 0.0, buffer.heightA, 0.0, 0.0, 0.0, buffer.heightB};

  DifferenceSeries series;
  // Eight numbers and a line end take at least 16 bytes.
  const std::size_t expected = expectedRecords(run.egiTrack().path(), 16);
  reserveEach(series.columns(), expected);
  run.spool().reserve(expected);
  SpacingReport report;
  DifferenceWriter writer(run.differenceOutput());
  try {
    matchRecords(source, track, control, run, series, writer, firstTime, buffer, report);
  } catch (...) {
    writer.finish(true);  // the lines written before the run ended stay
    throw;
  }
  writer.finish(false);

  textio::writeTemplate(out, layouts::egiReport,
                        {report.count, report.averageSpacing, report.largestSpacing,
                         report.timeAtLargest});
  if (report.count < 2) throw textio::RunStop{"*** too few egi pts"};
  return series;
}

}  // namespace navsplice::drape
