// The model of a navigation track shared by the whole merge: a column of
// times and one column per channel.
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace navsplice {

// The six channels of every sample, in file and output order: two
// horizontal coordinates (degrees), a height, two attitude angles and a
// heading (degrees).
enum class Channel : std::size_t { Lat, Lon, Height, Att1, Att2, Heading };
inline constexpr std::size_t kChannelCount = 6;
inline constexpr std::array<Channel, kChannelCount> kChannels{
    Channel::Lat, Channel::Lon, Channel::Height, Channel::Att1, Channel::Att2, Channel::Heading};

// The six channel values of one sample, in channel order.
using ChannelValues = std::array<double, kChannelCount>;

// Times are hours; every spacing and gap is a difference of two times in
// seconds.
constexpr double hoursToSeconds(double hours) { return hours * 3600.0; }
constexpr double secondsToHours(double seconds) { return seconds / 3600.0; }

// Folds a heading (or a heading difference) once into -180..180: below -180
// add 360, then above 180 subtract 360.
constexpr double foldHeading(double degrees) {
  if (degrees < -180.0) degrees = degrees + 360.0;
  if (degrees > 180.0) degrees = degrees - 360.0;
  return degrees;
}

// A track in columns: sample i (from 0) has time[i] and channel values
// channels[c][i]. Used for the OXTS samples, the matched EGI records (with
// the selected height) and the OXTS-minus-EGI differences.
struct Track {
  std::vector<double> time;  // hours
  std::array<std::vector<double>, kChannelCount> channels;

  std::size_t size() const { return time.size(); }
  std::vector<double>& operator[](Channel c) { return channels[static_cast<std::size_t>(c)]; }
  const std::vector<double>& operator[](Channel c) const {
    return channels[static_cast<std::size_t>(c)];
  }

  void reserve(std::size_t samples) {
    time.reserve(samples);
    for (std::vector<double>& column : channels) column.reserve(samples);
  }
  void append(double t, const ChannelValues& values) {
    time.push_back(t);
    for (std::size_t c = 0; c < kChannelCount; ++c) channels[c].push_back(values[c]);
  }
  ChannelValues valuesAt(std::size_t i) const {
    ChannelValues values;
    for (std::size_t c = 0; c < kChannelCount; ++c) values[c] = channels[c][i];
    return values;
  }
};

// A read-only view of a track's columns, wherever they are held: time[i]
// and channels[c][i] for sample i (from 0). The columns have one length.
struct TrackView {
  std::span<const double> time;  // hours
  std::array<std::span<const double>, kChannelCount> channels;

  TrackView() = default;
  TrackView(const Track& track) : time(track.time) {  // NOLINT: a Track is a view's usual source
    for (std::size_t c = 0; c < kChannelCount; ++c) channels[c] = track.channels[c];
  }
  TrackView(std::span<const double> t, const std::array<std::span<const double>, kChannelCount>& c)
      : time(t), channels(c) {}

  std::size_t size() const { return time.size(); }
  std::span<const double> operator[](Channel c) const {
    return channels[static_cast<std::size_t>(c)];
  }
  ChannelValues valuesAt(std::size_t i) const {
    ChannelValues values;
    for (std::size_t c = 0; c < kChannelCount; ++c) values[c] = channels[c][i];
    return values;
  }
  // A copy of the viewed columns.
  Track copy() const {
    Track track;
    track.time.assign(time.begin(), time.end());
    for (std::size_t c = 0; c < kChannelCount; ++c) {
      track.channels[c].assign(channels[c].begin(), channels[c].end());
    }
    return track;
  }
};

// The dense track, loaded whole; headings above 180 folded once on load.
using OxtsTrack = Track;
// OXTS minus EGI at each matched EGI time (time: egiTime).
using DifferenceSeries = Track;

// Count, first and last time, average and largest spacing (seconds) and the
// time at the end of the largest spacing.
struct SpacingReport {
  int count = 0;
  double firstTime = 0.0;
  double lastTime = 0.0;
  double averageSpacing = 0.0;
  double largestSpacing = 0.0;
  double timeAtLargest = 0.0;
};

}  // namespace navsplice
