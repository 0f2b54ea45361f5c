// Tests of the time columns of the text formats: a time read in its base
// and put on the time line (by the reading's own TimeLine) comes back as
// the text it was read from, across midnight and week rollovers; the
// columns there are follow the bases and the day known.
#include "formats/time_columns.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/number_text.hpp"
#include "formats/time_bases.hpp"

namespace {

using navsplice::CalendarDate;
using navsplice::OutputSettings;
using navsplice::TrackTimes;
using navsplice::drape::TimeBase;
using navsplice::drape::TrackKind;
using navsplice::formats::kNumberTextRoom;
using navsplice::formats::TimeColumns;
using navsplice::formats::TimeLine;

// A time in the given decimals, as a track file holds it ("%.*f").
std::string asRead(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string baseText(const TimeColumns& columns, double hours) {
  char text[kNumberTextRoom];
  return {text, columns.writeBase(text, 0, hours)};
}

struct Base {
  const char* name;
  TimeBase base;
  std::optional<long> gpsWeek;
  double first;   // the first time of the track
  double period;  // where it rolls over (0: never)
  int decimals;   // the most it is read with
};

TEST(TimeColumns, ATimeComesBackAsTheTextItWasReadFrom) {
  const Base bases[] = {
      {"seconds-of-day", TimeBase::SecondsOfDay, std::nullopt, 86000.0, 86400.0, 9},
      {"unix", TimeBase::Unix, std::nullopt, 1718322800.0, 0.0, 6},
      {"gps-week-seconds", TimeBase::GpsWeekSeconds, 2318, 604000.0, 604800.0, 6},
      // Without the week: no date, the week seconds from day 0's own start.
      {"gps-week-seconds", TimeBase::GpsWeekSeconds, std::nullopt, 604000.0, 604800.0, 6},
      {"gps-week-seconds", TimeBase::GpsWeekSeconds, std::nullopt, 5.0, 604800.0, 6},
  };
  std::mt19937_64 random(3);
  for (const Base& b : bases) {
    SCOPED_TRACE(b.name);
    const char* name = navsplice::formats::timeBaseName(b.base);
    TimeLine line(b.base, b.base, b.gpsWeek);
    // A track of 20,000 times over an hour and a half, across the rollover.
    std::vector<std::string> texts;
    std::vector<double> hours;
    double t = b.first;
    for (int k = 0; k < 20000; ++k) {
      const int decimals = static_cast<int>(random() % (b.decimals + 1));
      const double p = std::pow(10.0, decimals);
      double raw = std::round(t * p) / p;
      if (b.period > 0 && raw >= b.period) raw = std::round((raw - b.period) * p) / p;
      texts.push_back(asRead(raw, decimals));
      hours.push_back(line.hours(TrackKind::Oxts, std::strtod(texts.back().c_str(), nullptr)));
      t += 0.27;
    }
    OutputSettings settings;
    settings.times = TrackTimes{name, name, b.gpsWeek};
    if (const std::optional<double> day = line.dayStartUnix()) {
      // The day the time line counts from, as a date.
      const auto days = static_cast<long>(*day / 86400);
      const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
      settings.date = CalendarDate{static_cast<int>(ymd.year()),
                                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                                   static_cast<int>(static_cast<unsigned>(ymd.day()))};
    }
    const TimeColumns columns(settings.times,
                              {navsplice::formats::dayStartUnix(settings), line.dayStartInGpsWeek()},
                              TimeColumns::Tracks::Egi);
    ASSERT_EQ(columns.baseCount(), 1u);
    for (std::size_t k = 0; k < hours.size(); ++k) {
      ASSERT_EQ(baseText(columns, hours[k]), texts[k]) << k << ": " << hours[k] << " h";
    }
  }
}

TEST(TimeColumns, TheColumnsFollowTheBasesAndTheDayKnown) {
  struct Case {
    const char* name;
    TrackTimes times;
    bool dated;
    TimeColumns::Tracks tracks;
    std::string header;
    std::optional<double> dayStartInGpsWeek = std::nullopt;
  };
  const Case cases[] = {
      {"hours", {"hours", "hours", std::nullopt}, false, TimeColumns::Tracks::OxtsAndEgi, ""},
      {"hours with a date", {"hours", "hours", std::nullopt}, true,
       TimeColumns::Tracks::OxtsAndEgi, ",utc"},
      {"seconds of the day without a date", {"seconds-of-day", "seconds-of-day", std::nullopt},
       false, TimeColumns::Tracks::OxtsAndEgi, ",seconds_of_day"},
      {"seconds of the day with a date", {"seconds-of-day", "seconds-of-day", std::nullopt}, true,
       TimeColumns::Tracks::OxtsAndEgi, ",seconds_of_day,utc"},
      {"GPS week seconds without the day", {"gps-week-seconds", "gps-week-seconds", std::nullopt},
       false, TimeColumns::Tracks::OxtsAndEgi, ""},
      {"GPS week seconds without the day, from day 0's start in the week",
       {"gps-week-seconds", "gps-week-seconds", std::nullopt}, false,
       TimeColumns::Tracks::OxtsAndEgi, ",gps_week_seconds", 172800.0},
      {"two bases, each once", {"gps-week-seconds", "unix", 2318}, true,
       TimeColumns::Tracks::OxtsAndEgi, ",gps_week_seconds,unix_time,utc"},
      {"the EGI track's alone", {"gps-week-seconds", "unix", 2318}, true, TimeColumns::Tracks::Egi,
       ",unix_time,utc"},
      {"ISO 8601 texts: the calendar time alone", {"iso8601", "iso8601", std::nullopt}, true,
       TimeColumns::Tracks::OxtsAndEgi, ",utc"},
  };
  for (const Case& c : cases) {
    OutputSettings settings;
    settings.times = c.times;
    if (c.dated) settings.date = CalendarDate{2024, 6, 13};
    const navsplice::formats::TimeOrigins origins{navsplice::formats::dayStartUnix(settings),
                                                  c.dayStartInGpsWeek};
    EXPECT_EQ(TimeColumns(settings.times, origins, c.tracks).header(""), c.header) << c.name;
  }
}

TEST(TimeColumns, TheDayComesFromTheTimesOnlyWhereTheyGiveIt) {
  using navsplice::timesGiveTheDay;
  EXPECT_TRUE(timesGiveTheDay({"unix", "hours", std::nullopt}));
  EXPECT_TRUE(timesGiveTheDay({"iso8601", "unix", std::nullopt}));
  EXPECT_TRUE(timesGiveTheDay({"gps-week-seconds", "gps-week-seconds", 2318}));
  EXPECT_FALSE(timesGiveTheDay({"gps-week-seconds", "unix", std::nullopt}));
  EXPECT_FALSE(timesGiveTheDay({"seconds-of-day", "unix", std::nullopt}));
  EXPECT_FALSE(timesGiveTheDay({"hours", "hours", std::nullopt}));
}

}  // namespace
