// make_tracks: writes a deterministic, realistic pair of navigation tracks
// for navsplice -- a dense OXTS export and an EGI reference track with
// outages -- as the Windows tools that produce them do (CR LF line ends).
//
// The flight: an aircraft near 47.45 N, 122.30 W flying a racetrack (straight
// legs north and south joined by right turns of 180 degrees at about 3 deg/s),
// climbing from about 150 m (2770 m after 2500 s, 2950 m after 3000 s). It
// starts on a south leg with its heading just below 180 degrees, so the
// heading crosses +-180 in the first records and again on every south leg and
// every second turn.
//
//   OXTS file, 7 columns: time [h], lat, lon, height, roll, pitch, heading
//                         (heading in 0..360, as the OXTS export writes it)
//   EGI file,  8 columns: time [h], lat, lon, heightA, roll, pitch, heading
//                         (heading in -180..180), heightB (heightA + geoid)
//
// OXTS = truth + tiny noise. EGI = truth + a slowly varying offset + noise,
// with outages (no records) covering a given share of the time. The first
// OXTS time lies before the first EGI time and the EGI track runs one record
// past the last OXTS time, so it covers the OXTS span.
//
// Everything random comes from a splitmix64 generator in this file, so the
// same options give the same bytes with any standard library.
//
// --scenario full|typical|small|tiny presets the options of the four shapes
// of run of bench/scenarios.sh; options given explicitly override the preset
// (e.g. --scenario typical --oxts-records 10000 for a smaller typical run).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// ---------------------------------------------------------------- random

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Standard normal deviate (Box-Muller, one value per call).
  double normal() {
    double u1 = uniform();
    const double u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  }

 private:
  std::uint64_t state_;
};

// Independent streams for the independent parts of the scenario, so that
// changing a rate does not move the outages and vice versa.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream) {
  SplitMix64 mix(seed ^ (stream * 0xD1B54A32D192ED03ULL));
  return mix.next();
}

// ---------------------------------------------------------------- options

struct Options {
  long oxtsRecords = 250000;
  double oxtsRate = 100.0;     // Hz
  double egiRate = 100.0;      // Hz
  double outageShare = 0.15;   // share of the EGI time span without records
  double outageMean = 8.0;     // mean outage length, seconds
  double legSeconds = 120.0;   // length of a straight leg
  double startHours = 16.5;    // time of the first OXTS record
  double egiOffset = -1.0;     // first EGI time after the first OXTS time, s
  std::uint64_t seed = 1;
  std::string oxtsPath = "oxts.txt";
  std::string egiPath = "egi.txt";
};

[[noreturn]] void usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "make_tracks: %s\n", message);
  std::fprintf(stderr,
               "usage: make_tracks [options]\n"
               "  --scenario NAME      preset of the options below, one of\n"
               "                         full     --oxts-records 250000 --oxts-rate 100 --egi-rate 100\n"
               "                         typical  --oxts-records 250000 --oxts-rate 100 --egi-rate 10\n"
               "                         small    --oxts-records 20000 --oxts-rate 50 --egi-rate 5\n"
               "                         tiny     --oxts-records 1000 --oxts-rate 10 --egi-rate 10\n"
               "                       each with --outage-share 0.15 --outage-mean 8 --leg 120\n"
               "                       --seed 1; options given explicitly win over the preset,\n"
               "                       before or after it (--scenario at most once)\n"
               "  --oxts-records N     OXTS records (default 250000)\n"
               "  --oxts-rate HZ       OXTS record rate (default 100)\n"
               "  --egi-rate HZ        EGI record rate (default 100)\n"
               "  --outage-share F     share of the time in EGI outages, 0..0.9 (default 0.15)\n"
               "  --outage-mean S      mean outage length in seconds (default 8)\n"
               "  --leg S              straight leg length in seconds (default 120)\n"
               "  --start H            time of the first OXTS record in hours (default 16.5)\n"
               "  --egi-offset S       first EGI time minus first OXTS time, seconds,\n"
               "                       0 < S (default 0.37 EGI periods)\n"
               "  --seed N             seed of the noise, offsets and outages (default 1)\n"
               "  --oxts PATH          OXTS output file (default oxts.txt)\n"
               "  --egi PATH           EGI output file (default egi.txt)\n");
  std::exit(2);
}

double parseNumber(const char* text, const char* name) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) {
    std::fprintf(stderr, "make_tracks: bad value '%s' for %s\n", text, name);
    std::exit(2);
  }
  return value;
}

// --scenario NAME: the shapes of run of bench/scenarios.sh. A preset sets
// every option that shapes the tracks except --start and --egi-offset.
struct Scenario {
  const char* name;
  long oxtsRecords;
  double oxtsRate;
  double egiRate;
};

constexpr Scenario kScenarios[] = {
    {"full", 250000, 100.0, 100.0},
    {"typical", 250000, 100.0, 10.0},
    {"small", 20000, 50.0, 5.0},
    {"tiny", 1000, 10.0, 10.0},
};

void applyScenario(Options& o, std::string_view name) {
  for (const Scenario& s : kScenarios) {
    if (name == s.name) {
      o.oxtsRecords = s.oxtsRecords;
      o.oxtsRate = s.oxtsRate;
      o.egiRate = s.egiRate;
      o.outageShare = 0.15;
      o.outageMean = 8.0;
      o.legSeconds = 120.0;
      o.seed = 1;
      return;
    }
  }
  std::fprintf(stderr, "make_tracks: unknown scenario '%.*s' (full, typical, small or tiny)\n",
               static_cast<int>(name.size()), name.data());
  std::exit(2);
}

// The preset is applied first, wherever --scenario stands, and the explicit
// options over it, so "--scenario full --oxts-records 1000" and
// "--oxts-records 1000 --scenario full" give the same tracks.
Options parseOptions(int argc, char** argv) {
  Options o;
  const char* scenario = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") usage(nullptr);
    if (i + 1 >= argc) usage("missing value after an option");
    ++i;
    if (arg == "--scenario") {
      if (scenario != nullptr) usage("--scenario given twice");
      scenario = argv[i];
    }
  }
  if (scenario != nullptr) applyScenario(o, scenario);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = argv[++i];
    if (arg == "--scenario") {
      continue;
    } else if (arg == "--oxts-records") {
      o.oxtsRecords = static_cast<long>(parseNumber(value, argv[i - 1]));
    } else if (arg == "--oxts-rate") {
      o.oxtsRate = parseNumber(value, argv[i - 1]);
    } else if (arg == "--egi-rate") {
      o.egiRate = parseNumber(value, argv[i - 1]);
    } else if (arg == "--outage-share") {
      o.outageShare = parseNumber(value, argv[i - 1]);
    } else if (arg == "--outage-mean") {
      o.outageMean = parseNumber(value, argv[i - 1]);
    } else if (arg == "--leg") {
      o.legSeconds = parseNumber(value, argv[i - 1]);
    } else if (arg == "--start") {
      o.startHours = parseNumber(value, argv[i - 1]);
    } else if (arg == "--egi-offset") {
      o.egiOffset = parseNumber(value, argv[i - 1]);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value, nullptr, 0);
    } else if (arg == "--oxts") {
      o.oxtsPath = value;
    } else if (arg == "--egi") {
      o.egiPath = value;
    } else {
      usage("unknown option");
    }
  }
  if (o.oxtsRecords < 2) usage("--oxts-records must be at least 2");
  if (o.oxtsRate <= 0.0 || o.egiRate <= 0.0) usage("rates must be positive");
  if (o.outageShare < 0.0 || o.outageShare > 0.9) usage("--outage-share must be within 0..0.9");
  if (o.outageMean <= 0.0) usage("--outage-mean must be positive");
  if (o.legSeconds < 0.0) usage("--leg must not be negative");
  if (o.egiOffset < 0.0) o.egiOffset = 0.37 / o.egiRate;
  if (o.egiOffset <= 0.0) usage("--egi-offset must be positive");
  return o;
}

// ---------------------------------------------------------------- flight

// Turn-rate schedule: legs of legSeconds with no turn, then a right turn of
// 180 degrees with raised-cosine ramps, repeated.
class Racetrack {
 public:
  explicit Racetrack(double legSeconds) : leg_(legSeconds) {}

  // Turn rate in degrees per second.
  double turnRate(double t) const {
    const double u = phase(t) - leg_;
    if (u <= 0.0) return 0.0;
    if (u < kRamp) return kRate * 0.5 * (1.0 - std::cos(kPi * u / kRamp));
    if (u < kRamp + kFlat) return kRate;
    const double v = u - kRamp - kFlat;
    return kRate * 0.5 * (1.0 + std::cos(kPi * v / kRamp));
  }

  // Track heading in degrees, not folded (grows by 180 with every turn).
  double track(double t) const {
    const double cycle = leg_ + kTurn;
    const double turns = std::floor(t / cycle);
    return kStartTrack + 180.0 * turns + turnedSoFar(t - turns * cycle);
  }

 private:
  static constexpr double kRate = 3.0;                      // deg/s
  static constexpr double kRamp = 4.0;                      // s
  static constexpr double kFlat = 180.0 / kRate - kRamp;    // s
  static constexpr double kTurn = kFlat + 2.0 * kRamp;      // s
  static constexpr double kStartTrack = 179.9;              // deg, south leg

  double phase(double t) const {
    const double cycle = leg_ + kTurn;
    return t - std::floor(t / cycle) * cycle;
  }

  // Degrees turned since the start of the current cycle.
  double turnedSoFar(double p) const {
    const double u = p - leg_;
    if (u <= 0.0) return 0.0;
    const double rampAngle = kRate * kRamp * 0.5;  // angle of one ramp
    if (u < kRamp) {
      return kRate * 0.5 * (u - kRamp / kPi * std::sin(kPi * u / kRamp));
    }
    if (u < kRamp + kFlat) return rampAngle + kRate * (u - kRamp);
    const double v = std::min(u - kRamp - kFlat, kRamp);
    return rampAngle + kRate * kFlat +
           kRate * 0.5 * (v + kRamp / kPi * std::sin(kPi * v / kRamp));
  }

  double leg_;
};

struct Pose {
  double north = 0.0;  // m
  double east = 0.0;   // m
  double height = 0.0; // m, ellipsoidal
  double roll = 0.0;   // deg
  double pitch = 0.0;  // deg
  double heading = 0.0;  // deg, not folded
};

double airspeed(double t) { return 65.0 + 3.0 * std::sin(2.0 * kPi * t / 200.0); }

double heightAt(double t) {
  return 1550.0 - 1400.0 * std::cos(2.0 * kPi * t / 6000.0) + 12.0 * std::sin(2.0 * kPi * t / 53.0);
}

double climbRate(double t) {
  return 1400.0 * 2.0 * kPi / 6000.0 * std::sin(2.0 * kPi * t / 6000.0) +
         12.0 * 2.0 * kPi / 53.0 * std::cos(2.0 * kPi * t / 53.0);
}

// Crab angle from the wind: the nose points a little off the track.
double crab(double t) {
  return 1.0 * std::sin(2.0 * kPi * t / 37.0) + 0.4 * std::sin(2.0 * kPi * t / 13.0);
}

// Integrates the horizontal position along the track; attitude and height are
// closed-form functions of time.
class Flight {
 public:
  explicit Flight(double legSeconds) : racetrack_(legSeconds) {}

  // Times must not decrease from call to call.
  Pose at(double t) {
    while (now_ < t) {
      const double h = std::min(kStep, t - now_);
      const double mid = now_ + 0.5 * h;
      const double psi = racetrack_.track(mid) * kDeg;
      const double v = airspeed(mid);
      north_ += v * std::cos(psi) * h;
      east_ += v * std::sin(psi) * h;
      now_ += h;
    }
    Pose p;
    p.north = north_;
    p.east = east_;
    p.height = heightAt(t);
    const double v = airspeed(t);
    const double omega = racetrack_.turnRate(t) * kDeg;
    p.roll = std::atan(v * omega / 9.80665) / kDeg + 0.8 * std::sin(2.0 * kPi * t / 23.0) +
             0.3 * std::sin(2.0 * kPi * t / 7.0);
    p.pitch = std::atan2(climbRate(t), v) / kDeg + 2.0 + 0.3 * std::sin(2.0 * kPi * t / 17.0);
    p.heading = racetrack_.track(t) + crab(t);
    return p;
  }

 private:
  static constexpr double kStep = 0.01;  // s, integration step
  Racetrack racetrack_;
  double now_ = 0.0;
  double north_ = 0.0;
  double east_ = 0.0;
};

// A slowly varying offset: a sum of three sinusoids with random periods and
// phases, of a given amplitude.
class SlowOffset {
 public:
  SlowOffset(SplitMix64& rng, double amplitude) {
    for (Wave& w : waves_) {
      w.amplitude = amplitude * (0.3 + 0.4 * rng.uniform());
      w.period = 150.0 + 750.0 * rng.uniform();
      w.phase = 2.0 * kPi * rng.uniform();
    }
  }
  double at(double t) const {
    double sum = 0.0;
    for (const Wave& w : waves_) sum += w.amplitude * std::sin(2.0 * kPi * t / w.period + w.phase);
    return sum;
  }

 private:
  struct Wave {
    double amplitude = 0.0;
    double period = 1.0;
    double phase = 0.0;
  };
  Wave waves_[3];
};

// ---------------------------------------------------------------- outages

struct Interval {
  double begin;
  double end;
};

// Outages covering `share` of [first, last], none touching either end.
std::vector<Interval> makeOutages(SplitMix64& rng, double first, double last, double share,
                                  double mean) {
  std::vector<Interval> outages;
  const double span = last - first;
  const double total = share * span;
  if (total <= 0.0) return outages;
  std::vector<double> lengths;
  double sum = 0.0;
  while (sum < total) {
    double len = mean * (0.3 + 1.4 * rng.uniform());
    if (sum + len > total) len = total - sum;
    if (len < 0.25 * mean && !lengths.empty()) {
      lengths.back() += len;  // no tiny leftover outage
    } else {
      lengths.push_back(len);
    }
    sum += len;
  }
  // Random order is already given; spread the free time in random pieces,
  // each at least half the average piece, before, between and after them.
  std::vector<double> weights(lengths.size() + 1);
  double weightSum = 0.0;
  for (double& w : weights) {
    w = 0.5 + rng.uniform();
    weightSum += w;
  }
  const double freeTime = span - total;
  double t = first;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    t += freeTime * weights[i] / weightSum;
    outages.push_back({t, t + lengths[i]});
    t += lengths[i];
  }
  return outages;
}

// ---------------------------------------------------------------- output

class CrLfFile {
 public:
  explicit CrLfFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::fprintf(stderr, "make_tracks: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
      std::exit(1);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  CrLfFile(const CrLfFile&) = delete;
  CrLfFile& operator=(const CrLfFile&) = delete;
  ~CrLfFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void line(const char* text, int length) {
    std::fwrite(text, 1, static_cast<std::size_t>(length), file_);
    std::fwrite("\r\n", 1, 2, file_);
  }
  void close() {
    const bool failed = std::ferror(file_) != 0;
    if (std::fclose(file_) != 0 || failed) {
      std::fprintf(stderr, "make_tracks: error writing %s\n", path_.c_str());
      std::exit(1);
    }
    file_ = nullptr;
  }

 private:
  std::string path_;
  std::FILE* file_;
};

// Local plane to geographic coordinates around the starting point.
struct Geodesy {
  static constexpr double kA = 6378137.0;
  static constexpr double kE2 = 6.69437999014e-3;
  double lat0 = 47.45;
  double lon0 = -122.30;
  double metresPerDegLat = 0.0;
  double metresPerDegLon = 0.0;
  Geodesy() {
    const double s = std::sin(lat0 * kDeg);
    const double w = std::sqrt(1.0 - kE2 * s * s);
    const double meridian = kA * (1.0 - kE2) / (w * w * w);
    const double normal = kA / w;
    metresPerDegLat = meridian * kDeg;
    metresPerDegLon = normal * std::cos(lat0 * kDeg) * kDeg;
  }
  double lat(double north) const { return lat0 + north / metresPerDegLat; }
  double lon(double east) const { return lon0 + east / metresPerDegLon; }
};

double fold360(double deg) {
  double h = std::fmod(deg, 360.0);
  if (h < 0.0) h += 360.0;
  return h;
}

double fold180(double deg) {
  double h = fold360(deg);
  if (h > 180.0) h -= 360.0;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);

  SplitMix64 outageRng(streamSeed(o.seed, 1));
  SplitMix64 offsetRng(streamSeed(o.seed, 2));
  SplitMix64 oxtsNoise(streamSeed(o.seed, 3));
  SplitMix64 egiNoise(streamSeed(o.seed, 4));

  const double oxtsStep = 1.0 / o.oxtsRate;
  const double egiStep = 1.0 / o.egiRate;
  const double oxtsEnd = static_cast<double>(o.oxtsRecords - 1) * oxtsStep;
  const std::vector<Interval> outages =
      makeOutages(outageRng, o.egiOffset, oxtsEnd, o.outageShare, o.outageMean);

  // EGI offset from truth, per channel.
  const SlowOffset offNorth(offsetRng, 0.8), offEast(offsetRng, 0.8), offHeight(offsetRng, 1.5);
  const SlowOffset offRoll(offsetRng, 0.05), offPitch(offsetRng, 0.05), offHeading(offsetRng, 0.25);
  const SlowOffset geoidWander(offsetRng, 0.05);
  const double geoid = 23.12;  // orthometric minus ellipsoidal height here, m

  const Geodesy geo;
  Flight flight(o.legSeconds);
  CrLfFile oxts(o.oxtsPath);
  CrLfFile egi(o.egiPath);
  char text[256];

  long i = 0;          // next OXTS record
  long j = 0;          // next EGI slot
  std::size_t nextOutage = 0;
  long egiWritten = 0;
  bool egiDone = false;
  while (i < o.oxtsRecords || !egiDone) {
    const double tOxts = static_cast<double>(i) * oxtsStep;
    const double tEgi = o.egiOffset + static_cast<double>(j) * egiStep;
    const bool takeOxts = i < o.oxtsRecords && (egiDone || tOxts <= tEgi);
    if (takeOxts) {
      const Pose p = flight.at(tOxts);
      const double lat = geo.lat(p.north + 0.005 * oxtsNoise.normal());
      const double lon = geo.lon(p.east + 0.005 * oxtsNoise.normal());
      const double height = p.height + 0.01 * oxtsNoise.normal();
      const double roll = p.roll + 0.003 * oxtsNoise.normal();
      const double pitch = p.pitch + 0.003 * oxtsNoise.normal();
      const double heading = fold360(p.heading + 0.005 * oxtsNoise.normal());
      const int n = std::snprintf(text, sizeof text, "%.8f %.9f %.9f %.3f %.3f %.3f %.3f",
                                  o.startHours + tOxts / 3600.0, lat, lon, height, roll, pitch,
                                  heading);
      oxts.line(text, n);
      ++i;
      continue;
    }
    // EGI slot j: written unless inside an outage; the slot after the last
    // OXTS time is the final one.
    ++j;
    if (tEgi > oxtsEnd) egiDone = true;
    while (nextOutage < outages.size() && outages[nextOutage].end < tEgi) ++nextOutage;
    if (nextOutage < outages.size() && outages[nextOutage].begin <= tEgi) continue;
    const Pose p = flight.at(tEgi);
    const double lat = geo.lat(p.north + offNorth.at(tEgi) + 0.03 * egiNoise.normal());
    const double lon = geo.lon(p.east + offEast.at(tEgi) + 0.03 * egiNoise.normal());
    const double heightA = p.height + offHeight.at(tEgi) + 0.05 * egiNoise.normal();
    const double roll = p.roll + offRoll.at(tEgi) + 0.01 * egiNoise.normal();
    const double pitch = p.pitch + offPitch.at(tEgi) + 0.01 * egiNoise.normal();
    const double heading = fold180(p.heading + offHeading.at(tEgi) + 0.02 * egiNoise.normal());
    const double heightB = heightA + geoid + geoidWander.at(tEgi);
    const int n = std::snprintf(text, sizeof text, "%.8f %.9f %.9f %.3f %.3f %.3f %.3f %.3f",
                                o.startHours + tEgi / 3600.0, lat, lon, heightA, roll, pitch,
                                heading, heightB);
    egi.line(text, n);
    ++egiWritten;
  }
  oxts.close();
  egi.close();

  double outageTime = 0.0;
  for (const Interval& g : outages) outageTime += g.end - g.begin;
  std::fprintf(stderr,
               "make_tracks: %ld OXTS records (%.3f s), %ld EGI records, %zu outages (%.1f s, "
               "%.1f%% of the time)\n",
               o.oxtsRecords, oxtsEnd, egiWritten, outages.size(), outageTime,
               oxtsEnd > 0.0 ? 100.0 * outageTime / oxtsEnd : 0.0);
  return 0;
}
