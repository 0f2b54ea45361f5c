#include "drape/egi_matching.hpp"

#include <array>

#include "drape/capacity.hpp"
#include "drape/layouts.hpp"
#include "drape/rlin.hpp"
#include "textio/free_format.hpp"
#include "textio/list_output.hpp"

namespace navsplice::drape {
namespace {

std::array<textio::FreeTarget, 8> targetsOf(EgiRecord& r) {
  return {textio::FreeTarget::real(r.time),    textio::FreeTarget::real(r.lat),
          textio::FreeTarget::real(r.lon),     textio::FreeTarget::real(r.heightA),
          textio::FreeTarget::real(r.att1),    textio::FreeTarget::real(r.att2),
          textio::FreeTarget::real(r.heading), textio::FreeTarget::real(r.heightB)};
}

// Reads the file's first record, which only sets the starting time; of its
// values only the two height columns stay in the buffer.
double readFirstRecord(textio::InputUnit& file, EgiRecord& buffer) {
  textio::readFreeFormat(file, targetsOf(buffer), false);
  double firstTime = buffer.time;
  buffer = EgiRecord{0.0, 0.0, 0.0, buffer.heightA, 0.0, 0.0, 0.0, buffer.heightB};
  return firstTime;
}

// Appends the six differences of one matched record and returns them in
// file order (lat, lon, height, att1, att2, heading).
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

}  // namespace

DifferenceSeries matchEgiRecords(textio::Connections& run, const OxtsTrack& track,
                                 const ControlInput& control) {
  textio::StandardOutputUnit& out = run.standardOutput();
  textio::writeListLine(out, {});
  textio::writeListLine(out, {textio::ListItem("- Reading EGI data")});

  textio::InputUnit& file = run.egiTrack();
  EgiRecord buffer;
  double prevTime = readFirstRecord(file, buffer);
  const double firstOxts = track.time.front();
  const double lastOxts = track.time.back();
  const bool selectorTrue = control.heightSelector != 0;

  DifferenceSeries series;
  double sum = 0.0;
  double largest = 0.0;
  double timeAtLargest = 0.0;
  const auto targets = targetsOf(buffer);
  for (;;) {
    if (series.count() == maxn) throw textio::RunStop{"*** too many egi pts, increase maxn"};
    if (textio::readFreeFormat(file, targets, true) == textio::ReadOutcome::EndOfData) break;
    const double time = buffer.time;
    if (time < firstOxts) continue;
    if (time > lastOxts) break;

    const int k = series.count() + 1;
    const double dt = (time - prevTime) * 3600.0;
    sum += dt;
    if (dt > largest && k > 1) {
      largest = dt;
      timeAtLargest = time;
    }
    const double height = buffer.height(selectorTrue);
    const std::array<double, 6> d = differencesAt(track, time, buffer, height);
    series.egiTime.push_back(time);
    series.dLat.push_back(d[0]);
    series.dLon.push_back(d[1]);
    series.dHeight.push_back(d[2]);
    series.dAtt1.push_back(d[3]);
    series.dAtt2.push_back(d[4]);
    series.dHeading.push_back(d[5]);
    textio::writeTemplate(run.differenceOutput(), layouts::dataRow,
                          {time, d[0], d[1], d[2], d[3], d[4], d[5]});
    run.spool().appendSpoolRecord(
        {time, buffer.lat, buffer.lon, height, buffer.att1, buffer.att2, buffer.heading});
    prevTime = time;
  }

  const int matched = series.count();
  const double average = sum / static_cast<double>(matched);
  textio::writeTemplate(out, layouts::egiReport, {matched, average, largest, timeAtLargest});
  if (matched < 2) throw textio::RunStop{"*** too few egi pts"};
  return series;
}

}  // namespace navsplice::drape
