/*
 * Reads the OXTS file into parallel arrays and reports on the spacing of its times. loadOxtsTrack
 * fills the track; reportOxtsSpacing then has oxtsSpacing compute the figures, prints them and
 * refuses a track too short to interpolate. Each refusal is thrown as a RunStop carrying the text
 * to end with.
 */
#include "drape/oxts_track.hpp"

#include <array>

#include "drape/capacity.hpp"
#include "drape/layouts.hpp"
#include "textio/free_format.hpp"
#include "textio/list_output.hpp"

namespace navsplice::drape {

OxtsTrack loadOxtsTrack(textio::Connections& run) {
  textio::StandardOutputUnit& out = run.standardOutput();
  textio::writeListLine(out, {});
  textio::writeListLine(out, {textio::ListItem("- Reading OXTS data")});

  OxtsTrack track;
  textio::InputUnit& file = run.oxtsTrack();
  // Seven numbers and a line end take at least 14 bytes.
  reserveEach(track.columns(), expectedRecords(file.path(), 14));
  for (;;) {
    // Every sample starts at zero: a null value or a slash leaves zeros.
    std::array<double, 7> sample{};
    std::array<textio::FreeTarget, 7> targets{};
    // Each target refers to an element of this pass's sample, so the targets are set up anew for
    // each record.
    for (std::size_t c = 0; c < sample.size(); ++c) targets[c] = textio::FreeTarget::real(sample[c]);
    if (textio::readFreeFormat(file, targets, textio::EndOfData::Allowed) ==
        textio::ReadOutcome::EndOfData)
      break;
    // Comes after the read, so a file of exactly maxn records loads and only a further one stops
    // the run.
    if (track.count() == maxn) throw textio::RunStop{"*** too many pts in oxts file, increase maxn"};
    // 350 becomes -10; exactly 180 is kept.
    if (sample[6] > 180.0) sample[6] = sample[6] - 360.0;
    track.append(sample);
  }
  return track;
}

SpacingReport oxtsSpacing(textio::Connections& run, const OxtsTrack& track) {
  SpacingReport report;
  const int n = track.count();
  report.count = n;
  double sum = 0.0;
  for (std::size_t k = 1; k < track.time.size(); ++k) {
    const double dt = (track.time[k] - track.time[k - 1]) * 3600.0;
    if (dt < 0.0) {
      textio::writeListLine(run.standardOutput(), {textio::ListItem(track.time[k])});
      throw textio::RunStop{" *** time inversion"};
    }
    sum += dt;
    // Strictly greater, so the earliest of equal spacings is kept. Times 0, 0.001 and 0.003 h give
    // 3.6 s and 7.2 s, so 7.2 s is reported at 0.003 h.
    if (dt > report.largestSpacing) {
      report.largestSpacing = dt;
      report.timeAtLargest = track.time[k];
    }
  }
  if (n > 0) {
    report.firstTime = track.time.front();
    report.lastTime = track.time.back();
  }
  report.averageSpacing = sum / static_cast<double>(n);
  return report;
}

void reportOxtsSpacing(textio::Connections& run, const OxtsTrack& track) {
  // A time inversion throws from here, before any of the report is printed.
  SpacingReport report = oxtsSpacing(run, track);
  if (report.count == 0) {
    // No times exist: the report stops in front of the first of them.
    textio::writeTemplate(run.standardOutput(), layouts::oxtsReport, {report.count});
  } else {
    textio::writeTemplate(run.standardOutput(), layouts::oxtsReport,
                          {report.count, report.firstTime, report.lastTime,
                           report.averageSpacing, report.largestSpacing, report.timeAtLargest});
  }
  // Tested after printing, so a track that is too short still gets its report.
  if (report.count < 2) throw textio::RunStop{"*** too few oxts pts"};
}

}  // namespace navsplice::drape
