// The figures of a gap in metres. Degrees become metres on the WGS84
// ellipsoid with GeographicLib (C. F. F. Karney): LocalCartesian for the
// east-north-up frame at an EGI record, Geocentric for the chord between two
// positions. A spherical formula would be wrong by up to half a percent and
// breaks down near the poles.
#include "drape/gap_figures.hpp"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include <cmath>

namespace navsplice::drape {
namespace {

double channel(const ChannelValues& values, Channel c) {
  return values[static_cast<std::size_t>(c)];
}

}  // namespace

GapCorrection correctionAt(const ChannelValues& egi, const ChannelValues& difference) {
  const double lat = channel(egi, Channel::Lat);
  const double lon = channel(egi, Channel::Lon);
  const double height = channel(egi, Channel::Height);
  GapCorrection correction;
  correction.heading = channel(difference, Channel::Heading);
  // GeographicLib takes a latitude beyond +-90 as NaN, and so do we.
  const GeographicLib::LocalCartesian frame(lat, lon, height, GeographicLib::Geocentric::WGS84());
  frame.Forward(lat + channel(difference, Channel::Lat), lon + channel(difference, Channel::Lon),
                height + channel(difference, Channel::Height), correction.east, correction.north,
                correction.up);
  return correction;
}

double chordMetres(const ChannelValues& from, const ChannelValues& to) {
  const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
  double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
  earth.Forward(channel(from, Channel::Lat), channel(from, Channel::Lon),
                channel(from, Channel::Height), x1, y1, z1);
  earth.Forward(channel(to, Channel::Lat), channel(to, Channel::Lon), channel(to, Channel::Height),
                x2, y2, z2);
  return std::hypot(x2 - x1, y2 - y1, z2 - z1);
}

void addGapFigures(std::span<Gap> gaps, const MergedRows& rows) {
  const TrackView smoothed = rows.smoothed();
  for (Gap& gap : gaps) {
    const std::size_t before = gap.egiBefore;
    gap.startCorrection = correctionAt(rows.values({RowFlag::Egi, before}), smoothed.valuesAt(before));
    // When the OXTS samples ran out inside the gap the merge ended there:
    // the record after it was not written, and has no figures.
    const std::size_t after = before + 1;
    if (after >= rows.egiRows()) continue;
    const ChannelValues egiAfter = rows.values({RowFlag::Egi, after});
    gap.endCorrection = correctionAt(egiAfter, smoothed.valuesAt(after));
    if (gap.drapedSamples > 0) {
      const MergedRows::Row lastDraped{RowFlag::Draped, gap.firstDraped + gap.drapedSamples - 1,
                                       gap.egiBefore};
      gap.closingError = chordMetres(rows.values(lastDraped), egiAfter);
    }
  }
}

}  // namespace navsplice::drape

namespace navsplice {

GapCorrection localOffset(const ChannelValues& egi, const ChannelValues& difference) {
  return drape::correctionAt(egi, difference);
}

}  // namespace navsplice
