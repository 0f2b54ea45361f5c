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

// Lines of "navsplice.dif" are rendered in blocks of this many records,
// half of each block on a second thread.
constexpr int kDifferenceBlock = 8192;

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

void renderDifferenceLines(const DifferenceSeries& series, int from, int to,
                           textio::FileRecordBlock& block) {
  for (int k = from; k < to; ++k) {
    layouts::renderDifferenceRow(block.addRecord(layouts::kDifferenceRowColumns),
                                 {series.egiTime[k], series.dLat[k], series.dLon[k],
                                  series.dHeight[k], series.dAtt1[k], series.dAtt2[k],
                                  series.dHeading[k]});
  }
}

// Writes the lines of "navsplice.dif" for the records matched since the
// last call, in order.
class DifferenceWriter {
 public:
  DifferenceWriter(textio::FileOutputUnit& file, const DifferenceSeries& series)
      : file_(file), series_(series) {}

  void recordMatched() {
    if (series_.count() == 1) file_.beginWriting();
    if (series_.count() - written_ >= kDifferenceBlock) writePending(false);
  }

  // deferWrite: the run is ending; the lines only join the buffer and are
  // written by the end of the run.
  void writePending(bool deferWrite) {
    const int count = series_.count();
    const int middle = written_ + (count - written_) / 2;
    runInParallel([&] { renderDifferenceLines(series_, written_, middle, first_); },
                  [&] { renderDifferenceLines(series_, middle, count, second_); });
    file_.putRenderedRecords(first_.text(), deferWrite);
    file_.putRenderedRecords(second_.text(), deferWrite);
    first_.clear();
    second_.clear();
    written_ = count;
  }

 private:
  textio::FileOutputUnit& file_;
  const DifferenceSeries& series_;
  int written_ = 0;
  textio::FileRecordBlock first_;
  textio::FileRecordBlock second_;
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
    writer.recordMatched();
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
  DifferenceWriter writer(run.differenceOutput(), series);
  try {
    matchRecords(source, track, control, run, series, writer, firstTime, buffer, report);
  } catch (...) {
    writer.writePending(true);  // the lines written before the run ended stay
    throw;
  }
  writer.writePending(false);

  textio::writeTemplate(out, layouts::egiReport,
                        {report.count, report.averageSpacing, report.largestSpacing,
                         report.timeAtLargest});
  if (report.count < 2) throw textio::RunStop{"*** too few egi pts"};
  return series;
}

}  // namespace navsplice::drape
