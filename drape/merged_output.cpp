#include "drape/merged_output.hpp"

#include <cstdint>
#include <vector>

#include "drape/layouts.hpp"
#include "drape/rc.hpp"
#include "drape/rlin.hpp"

namespace navsplice::drape {
namespace {

constexpr std::int32_t kEgiFlag = 0;
constexpr std::int32_t kDrapedFlag = 1;

void writeEgiLine(textio::RecordSink& file, const textio::SpoolFile::Record& r) {
  textio::writeTemplate(file, layouts::dataRow, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], kEgiFlag});
}

// OXTS sample j minus the smoothed differences interpolated at its time.
void writeDrapedLine(textio::RecordSink& file, const OxtsTrack& track,
                     const DifferenceSeries& series, int j) {
  const double t = track.time[j];
  const double* knots = series.egiTime.data();
  const RlinPoint point = rlinLocate(t, knots, series.count());
  const double heading =
      foldHeading(track.heading[j] - rlinValue(point, knots, series.dHeading.data(), true));
  auto draped = [&](const std::vector<double>& channel, const std::vector<double>& difference) {
    return channel[j] - rlinValue(point, knots, difference.data(), false);
  };
  textio::writeTemplate(file, layouts::dataRow,
                        {t, draped(track.lat, series.dLat), draped(track.lon, series.dLon),
                         draped(track.height, series.dHeight), draped(track.att1, series.dAtt1),
                         draped(track.att2, series.dAtt2), heading, kDrapedFlag});
}

}  // namespace

void smoothDifferences(DifferenceSeries& series, double drapingTimeConstant) {
  if (!(drapingTimeConstant > 0.0)) return;
  const int n = series.count();
  std::vector<double> work(static_cast<std::size_t>(n));
  for (std::vector<double>* d : {&series.dLat, &series.dLon, &series.dHeight, &series.dAtt1,
                                 &series.dAtt2, &series.dHeading}) {
    rc(n, d->data(), work.data(), drapingTimeConstant, 1.0, 1, 1);
    rc(n, work.data(), d->data(), drapingTimeConstant, 1.0, 1, -1);
  }
}

void writeMergedTrack(textio::Connections& run, const OxtsTrack& track,
                      const DifferenceSeries& series, double gapThreshold) {
  textio::SpoolFile& spool = run.spool();
  textio::FileOutputUnit& file = run.mergedOutput();
  const int matched = series.count();
  const int samples = track.count();
  spool.rewindSpool();

  std::int32_t written = 1;
  std::int32_t draped = 0;
  double gapSum = 0.0;
  int j = 0;
  const textio::SpoolFile::Record* record = &spool.readSpoolRecord();
  double prevTime = (*record)[0];
  writeEgiLine(file, *record);
  while (written < matched) {
    record = &spool.readSpoolRecord();
    const double curTime = (*record)[0];
    const double dt = (curTime - prevTime) * 3600.0;
    if (dt > gapThreshold) {
      gapSum += dt;
      while (track.time[j] <= prevTime) {
        if (++j == samples) goto summary;
      }
      while (track.time[j] < curTime) {
        writeDrapedLine(file, track, series, j);
        ++draped;
        if (++j == samples) goto summary;
      }
    }
    writeEgiLine(file, *record);
    ++written;
    prevTime = curTime;
  }
summary:
  const double span = series.egiTime[static_cast<std::size_t>(matched - 1)] - series.egiTime[0];
  const double percentage = 100.0 * (gapSum / 3600.0) / span;
  textio::writeTemplate(run.standardOutput(), layouts::summary, {written, draped, percentage});
}

}  // namespace navsplice::drape
