// Generated OXTS/EGI track pairs with outcomes that can be checked without a
// second implementation of the program.
//
// Every value is held as an integer count of its printed unit (time: 1e-7 h,
// lat/lon: 1e-7 degree, height: 0.01 m, angles: 0.001 degree), so the text
// written to the input files, the text the program must print for EGI
// records, and OXTS minus a constant offset are all exact. The OXTS track is
// piecewise linear between its samples with whole-unit slopes per time unit,
// so the OXTS value at any EGI time is exact as well, and an EGI track built
// as "OXTS minus offset" has differences that print exactly as the offsets.
//
// Used by the property tests (tests/e2e/property_test.cpp) and the soak
// generator (tests/soak/soak_generator.cpp). Header-only, standard library
// only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace navsplice_trackpair {

// ---------------------------------------------------------------------------
// Random numbers: splitmix64, the same sequence on every platform.

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in lo..hi, both included.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  int irange(int lo, int hi) { return static_cast<int>(range(lo, hi)); }
  bool percent(int p) { return range(0, 99) < p; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& options) {
    return options[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(N) - 1))];
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// Decimal text of fixed-point values.

inline std::int64_t pow10(int d) {
  std::int64_t p = 1;
  for (int k = 0; k < d; ++k) p *= 10;
  return p;
}

// "-12.3450000" for v = -123450000, decimals = 7; zero has no sign.
inline std::string decimalText(std::int64_t v, int decimals) {
  const bool negative = v < 0;
  const std::uint64_t mag = negative ? static_cast<std::uint64_t>(-(v + 1)) + 1u
                                     : static_cast<std::uint64_t>(v);
  const std::uint64_t scale = static_cast<std::uint64_t>(pow10(decimals));
  std::string frac = std::to_string(mag % scale);
  if (decimals == 0) frac.clear();
  while (static_cast<int>(frac.size()) < decimals) frac.insert(frac.begin(), '0');
  std::string text;
  if (negative) text += '-';
  text += std::to_string(mag / scale);
  if (decimals > 0) {
    text += '.';
    text += frac;
  }
  return text;
}

// The text right-justified in a field of `width`; asterisks when too long.
inline std::string padLeft(const std::string& text, int width) {
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

inline std::string fieldText(std::int64_t v, int decimals, int width) {
  return padLeft(decimalText(v, decimals), width);
}

// Rounding of the exact rational num/den (den > 0) to an integer: the
// nearest one, or both neighbours when it lies exactly halfway (the stored
// double of such a value may lie on either side of the half).
inline std::vector<std::int64_t> roundedCandidates(std::int64_t num, std::int64_t den) {
  const bool negative = num < 0;
  const std::int64_t a = negative ? -num : num;
  const std::int64_t q = a / den;
  const std::int64_t r = a % den;
  std::vector<std::int64_t> out;
  if (2 * r < den) {
    out = {q};
  } else if (2 * r > den) {
    out = {q + 1};
  } else {
    out = {q, q + 1};
  }
  if (negative) {
    for (auto& v : out) v = -v;
  }
  return out;
}

// Another spelling of the same value for the free-format reader.
inline std::string variantText(std::int64_t v, int decimals, Rng& rng) {
  const std::string canonical = decimalText(v, decimals);
  const bool negative = v < 0;
  const std::string sign = negative ? "-" : "";
  const std::string body = negative ? canonical.substr(1) : canonical;  // "12.3450000"
  const std::size_t point = body.find('.');
  const std::string intPart = point == std::string::npos ? body : body.substr(0, point);
  const std::string fracPart = point == std::string::npos ? "" : body.substr(point + 1);
  std::string digits = intPart + fracPart;  // value = digits * 10^-decimals
  const std::size_t nz = digits.find_first_not_of('0');
  if (nz == std::string::npos) {
    static const std::array<const char*, 7> zeros{"0", "0.0", "-0", "+0.000", ".", "-0e5", "00"};
    return rng.pick(zeros);
  }
  digits = digits.substr(nz);
  const int exponent = static_cast<int>(digits.size()) - 1 - decimals;  // d.ddd x 10^exponent
  const std::string mantissa = digits.substr(0, 1) + "." + digits.substr(1);
  auto expText = [&](int e, bool forceSign) {
    std::string t = std::to_string(e < 0 ? -e : e);
    if (rng.percent(30)) t = "0" + t;
    if (e < 0) return "-" + t;
    return (forceSign || rng.percent(50) ? "+" : "") + t;
  };
  static const std::array<const char*, 6> letters{"E", "e", "D", "d", "Q", "q"};
  std::string trimmed = fracPart;
  while (!trimmed.empty() && trimmed.back() == '0') trimmed.pop_back();
  switch (rng.range(0, 8)) {
    case 0:
      return (negative ? "-" : "+") + body;
    case 1:  // trailing zeros dropped, possibly the point too
      if (trimmed.empty()) return sign + intPart + (rng.percent(50) ? "." : "");
      return sign + intPart + "." + trimmed;
    case 2:
      return sign + body + (point == std::string::npos ? ".00" : "00");
    case 3:  // leading zeros
      return sign + "00" + body;
    case 4:  // no zero before the point
      if (intPart == "0") return sign + "." + fracPart;
      return sign + "0" + body;
    case 5:
      return sign + mantissa + rng.pick(letters) + expText(exponent, false);
    case 6:  // exponent introduced by its sign alone
      return sign + mantissa + expText(exponent, true);
    case 7:
      return sign + digits + rng.pick(letters) + expText(-decimals, false);
    default:
      return canonical;
  }
}

// ---------------------------------------------------------------------------
// Channels.

constexpr int kChannels = 6;  // lat, lon, height, att1, att2, heading
constexpr std::array<int, kChannels> kDecimals{7, 7, 2, 3, 3, 3};
constexpr std::array<int, kChannels> kWidth{12, 13, 9, 8, 8, 9};
constexpr int kTimeDecimals = 7;
constexpr int kTimeWidth = 10;
constexpr int kHeading = 5;
constexpr std::int64_t kHalfTurn = 180000;
constexpr std::int64_t kTurn = 360000;

// Into -180 .. 180 (both ends kept as they are by a single fold).
inline std::int64_t foldOnce(std::int64_t h) {
  if (h < -kHalfTurn) h += kTurn;
  if (h > kHalfTurn) h -= kTurn;
  return h;
}
// Into (-180, 180].
inline std::int64_t wrapHeading(std::int64_t h) {
  h %= kTurn;
  if (h > kHalfTurn) h -= kTurn;
  if (h <= -kHalfTurn) h += kTurn;
  return h;
}

// ---------------------------------------------------------------------------
// What a pair looks like.

struct PairPlan {
  // OXTS track
  int oxtsCount = 400;
  std::int64_t oxtsStart = 100000000;  // ticks of 1e-7 h (10 h)
  int oxtsSpacing = 139;               // ticks (about 20 Hz)
  int oxtsJitter = 0;                  // +- ticks on a spacing
  int oxtsDuplicatePercent = 0;        // a sample repeats the time (and values) of the one before
  int oxtsOutages = 0;                 // outages of 20..400 spacings
  unsigned zeroChannels = 0;           // bit c: OXTS channel c is 0 throughout
  std::array<int, kChannels> maxSlope{6, 6, 1, 2, 2, 3};  // units per tick
  int slopeChangePercent = 10;         // 0: a straight line (one slope per channel)
  std::int64_t headingStart = 90000;   // 0.001 degree
  std::int64_t headingRate = 0;        // when not 0: the first heading slope, per tick
  std::array<std::int64_t, kChannels> start{473456789, 85123456, 45000, 1000, -2000, 0};

  // EGI track
  bool egiOnOxtsTimes = false;  // every EGI time inside the span is an OXTS time
  int egiStride = 20;           // OXTS samples per EGI record (on OXTS times)
  int egiSpacing = 2778;        // ticks (otherwise)
  int egiJitter = 0;
  int egiDuplicatePercent = 0;  // an EGI record repeats the time of the one before
  int egiMaxRecords = 2000;     // the spacing between OXTS times widens to stay about below
  int egiOutages = 2;           // gaps of 4..12 spacings
  int egiLeadIn = 2;            // records before the OXTS start; 0: the file's first record lies inside
  bool egiFromOxtsStart = false;  // the first match is at the OXTS start time exactly
  bool egiToOxtsEnd = false;      // the last match is at the OXTS end time exactly
  bool egiEndRepeated = false;    // and the one before it too
  int egiTail = 1;                // records after the OXTS end (the first ends the reading)
  bool junkAfterEnd = false;      // lines no reader may accept after that record

  // Differences OXTS minus EGI
  bool constantOffset = true;
  std::array<std::int64_t, kChannels> offset{1234, -2345, 350, 125, -250, 5000};
  std::array<int, kChannels> offsetDrift{0, 0, 0, 0, 0, 0};  // +- per record when not constant

  // Control input
  bool heightSelector = true;
  std::int64_t thresholdTicks = 5000;  // gap threshold: (thresholdTicks + 0.5) ticks of 0.36 ms
  std::int64_t tauTenths = 30;         // draping time constant in 0.1 s

  // Text
  bool oxtsCrlf = false;
  bool egiCrlf = false;
  bool controlCrlf = false;
  bool oxtsHeading360 = false;  // headings written 0..360
  bool egiHeading360 = false;
  int separator = 0;  // 0 blank, 1 blanks, 2 tab, 3 comma, 4 comma and blank, 5 mixed
  int variantPercent = 0;
  int nullPercent = 0;
  int slashPercent = 0;
  int repeatPercent = 0;
  int splitPercent = 0;
  int oxtsExtraColumns = 0;
  int egiExtraColumns = 0;
  int blankLinePercent = 0;
  int trailingEmptyLines = 0;
  bool lastLineWithoutLf = false;
  int crJunkPercent = 0;
  bool controlSpread = false;
};

// A plan with every choice drawn at random, within what keeps the pair valid.
inline PairPlan randomPlan(Rng& rng) {
  PairPlan s;
  s.oxtsCount = rng.percent(70) ? rng.irange(50, 600) : rng.irange(600, 2000);
  if (rng.percent(3)) {
    // Now and then a long pair: output and reading in several blocks.
    s.oxtsCount = rng.irange(4000, 25000);
    s.egiMaxRecords = 20000;
  }
  s.oxtsStart = rng.range(100000, 900000000);
  static const std::array<int, 9> rates{14, 28, 56, 139, 278, 556, 1389, 2778, 0};
  s.oxtsSpacing = rng.pick(rates);
  if (s.oxtsSpacing == 0) s.oxtsSpacing = rng.irange(14, 2778);
  s.oxtsJitter = rng.percent(30) ? rng.irange(0, s.oxtsSpacing / 5) : 0;
  s.oxtsDuplicatePercent = rng.percent(15) ? rng.irange(1, 5) : 0;
  s.oxtsOutages = rng.percent(30) ? rng.irange(1, 3) : 0;
  s.zeroChannels = rng.percent(20) ? (rng.percent(50) ? 0x10u : 0x18u) : 0u;
  s.slopeChangePercent = rng.percent(20) ? 0 : rng.irange(1, 30);
  for (int c = 0; c < kChannels; ++c) {
    static const std::array<int, kChannels> caps{8, 8, 1, 2, 2, 4};
    s.maxSlope[static_cast<std::size_t>(c)] = rng.irange(0, caps[static_cast<std::size_t>(c)]);
  }
  s.start = {rng.range(-800000000, 800000000), rng.range(-1700000000, 1700000000),
             rng.range(-5000, 900000), rng.range(-20000, 20000), rng.range(-20000, 20000), 0};
  s.headingStart = rng.percent(40) ? rng.range(170000, 190000) : rng.range(-179999, 180000);

  s.egiOnOxtsTimes = rng.percent(50);
  s.egiStride = rng.percent(20) ? 1 : rng.irange(2, 60);
  static const std::array<int, 8> egiRates{56, 139, 278, 556, 1389, 2778, 5556, 0};
  s.egiSpacing = rng.pick(egiRates);
  if (s.egiSpacing == 0) s.egiSpacing = rng.irange(56, 5556);
  s.egiJitter = rng.percent(30) ? rng.irange(0, s.egiSpacing / 5) : 0;
  s.egiDuplicatePercent = rng.percent(10) ? rng.irange(1, 5) : 0;
  s.egiOutages = rng.irange(0, 5);
  s.egiLeadIn = rng.percent(25) ? 0 : rng.irange(1, 4);
  s.egiFromOxtsStart = rng.percent(15);
  s.egiToOxtsEnd = rng.percent(15);
  s.egiTail = rng.percent(30) ? 0 : rng.irange(1, 3);
  s.junkAfterEnd = s.egiTail > 0 && rng.percent(20);

  s.constantOffset = rng.percent(60);
  s.offset = {rng.range(-3000, 3000), rng.range(-3000, 3000), rng.range(-5000, 5000),
              rng.range(-3000, 3000), rng.range(-3000, 3000), rng.range(-20000, 20000)};
  if (!s.constantOffset) {
    s.offset[kHeading] = rng.range(-150000, 150000);
    s.offsetDrift = {rng.irange(0, 50), rng.irange(0, 50), rng.irange(0, 30),
                     rng.irange(0, 40), rng.irange(0, 40), rng.irange(0, 300)};
  }

  s.heightSelector = rng.percent(50);
  const std::int64_t egiTicks =
      s.egiOnOxtsTimes ? static_cast<std::int64_t>(s.egiStride) * s.oxtsSpacing : s.egiSpacing;
  const std::int64_t r = rng.range(0, 99);
  if (r < 65) {
    s.thresholdTicks = egiTicks + egiTicks * rng.range(1, 20) / 8;
  } else if (r < 75) {
    s.thresholdTicks = 1000000000;  // no gap is long enough
  } else if (r < 88) {
    s.thresholdTicks = rng.range(0, egiTicks);  // (nearly) every spacing is a gap
  } else {
    s.thresholdTicks = -rng.range(1, 3);  // negative: even equal times count as gaps
    // Two records at the OXTS end time: the merge ends early.
    if (rng.percent(30)) s.egiToOxtsEnd = s.egiEndRepeated = true;
  }
  static const std::array<std::int64_t, 9> taus{0, 5, 30, 1000, -50, 1, 15, 2, 0};
  s.tauTenths = rng.percent(75) ? rng.pick(taus) : rng.range(1, 9999);

  s.oxtsCrlf = rng.percent(50);
  s.egiCrlf = rng.percent(50);
  s.controlCrlf = rng.percent(30);
  s.oxtsHeading360 = rng.percent(30);
  s.egiHeading360 = rng.percent(30);
  s.separator = rng.irange(0, 5);
  s.variantPercent = rng.percent(40) ? rng.irange(1, 40) : 0;
  s.nullPercent = rng.percent(40) ? rng.irange(5, 60) : 0;
  s.slashPercent = rng.percent(20) ? rng.irange(5, 50) : 0;
  s.repeatPercent = rng.percent(20) ? rng.irange(10, 80) : 0;
  s.splitPercent = rng.percent(30) ? rng.irange(1, 10) : 0;
  s.oxtsExtraColumns = rng.percent(30) ? rng.irange(1, 4) : 0;
  s.egiExtraColumns = rng.percent(30) ? rng.irange(1, 4) : 0;
  s.blankLinePercent = rng.percent(15) ? rng.irange(1, 5) : 0;
  s.trailingEmptyLines = rng.percent(20) ? rng.irange(1, 3) : 0;
  s.lastLineWithoutLf = rng.percent(20);
  s.crJunkPercent = rng.percent(10) ? rng.irange(1, 10) : 0;
  s.controlSpread = rng.percent(20);
  return s;
}

// ---------------------------------------------------------------------------
// The generated pair and what the program must make of it.

using Values = std::array<std::int64_t, kChannels>;

struct OxtsSample {
  std::int64_t tick = 0;
  Values v{};              // heading unwrapped
  Values slope{};          // per tick, towards the next sample
  Values loaded() const {  // the values as the program holds them after loading
    Values out = v;
    out[kHeading] = wrapHeading(v[kHeading]);
    return out;
  }
};

struct EgiRecord {
  std::int64_t tick = 0;
  // time, lat, lon, heightA, att1, att2, heading (as written), heightB
  std::array<std::int64_t, 8> column{};
  Values offset{};  // OXTS minus EGI (heading folded), for records inside the OXTS span
};

// Column of an EGI record for each output channel, given the height selector.
inline std::array<int, kChannels> egiColumns(bool heightSelector) {
  return {1, 2, heightSelector ? 3 : 7, 4, 5, 6};
}

struct MergedLine {
  int flag;   // 0 EGI, 1 draped OXTS
  int index;  // into egi (flag 0) or oxts (flag 1)
};

struct TrackPair {
  PairPlan plan;
  std::vector<OxtsSample> oxts;
  std::vector<EgiRecord> egi;  // in file order, also the ones never matched
  std::string oxtsText;
  std::string egiText;
  std::string controlText;

  // Outcome.
  std::vector<int> matched;  // indices into egi
  std::vector<MergedLine> merged;
  std::int64_t gapTicks = 0;
  int writtenEgi = 0;
  int draped = 0;
};

namespace detail {

inline Values valuesAt(const std::vector<OxtsSample>& oxts, std::int64_t tick) {
  // The last sample at or before tick (the later of equal times).
  std::size_t j = 0;
  std::size_t lo = 0;
  std::size_t hi = oxts.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (oxts[mid].tick <= tick) {
      j = mid;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  Values out = oxts[j].v;
  if (j + 1 < oxts.size()) {
    for (int c = 0; c < kChannels; ++c) {
      const auto k = static_cast<std::size_t>(c);
      out[k] += oxts[j].slope[k] * (tick - oxts[j].tick);
    }
  }
  return out;
}

inline std::vector<OxtsSample> makeOxts(const PairPlan& s, Rng& rng) {
  static const std::array<std::int64_t, kChannels> lowBound{-850000000, -1750000000, -50000,
                                                            -60000,     -60000,      -1};
  static const std::array<std::int64_t, kChannels> highBound{850000000, 1750000000, 1500000,
                                                             60000,     60000,      -1};
  // Largest change over one spacing: keeps the heading arc short and the
  // attitude angles and height within their fields even over outages.
  static const std::array<std::int64_t, kChannels> stepCap{4000000, 4000000, 100000,
                                                           20000,   20000,   90000};
  std::vector<OxtsSample> out;
  OxtsSample cur;
  cur.tick = s.oxtsStart;
  cur.v = s.start;
  cur.v[kHeading] = s.headingStart;
  Values slope{};
  for (int c = 0; c < kChannels; ++c) {
    const auto k = static_cast<std::size_t>(c);
    slope[k] = rng.range(-s.maxSlope[k], s.maxSlope[k]);
  }
  if (s.headingRate != 0) slope[kHeading] = s.headingRate;
  std::vector<int> outageAt;
  for (int k = 0; k < s.oxtsOutages; ++k) outageAt.push_back(rng.irange(1, s.oxtsCount - 1));
  for (int i = 0; i < s.oxtsCount; ++i) {
    if (i > 0) {
      std::int64_t step = s.oxtsSpacing + rng.range(-s.oxtsJitter, s.oxtsJitter);
      if (std::find(outageAt.begin(), outageAt.end(), i) != outageAt.end()) {
        step = static_cast<std::int64_t>(s.oxtsSpacing) * rng.range(20, 400);
      }
      step = std::max<std::int64_t>(step, 1);
      if (rng.percent(s.oxtsDuplicatePercent)) step = 0;
      // Slopes for the stretch from the previous sample to this one.
      OxtsSample& prev = out.back();
      for (int c = 0; c < kChannels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if ((s.zeroChannels >> c) & 1u) {
          slope[k] = 0;
          continue;
        }
        if (rng.percent(s.slopeChangePercent)) slope[k] = rng.range(-s.maxSlope[k], s.maxSlope[k]);
        if (lowBound[k] < highBound[k]) {
          if (prev.v[k] > highBound[k]) slope[k] = -std::abs(slope[k]);
          if (prev.v[k] < lowBound[k]) slope[k] = std::abs(slope[k]);
        }
        if (step > 0) slope[k] = std::clamp(slope[k], -stepCap[k] / step, stepCap[k] / step);
        prev.slope[k] = step > 0 ? slope[k] : 0;
      }
      cur.tick = prev.tick + step;
      for (int c = 0; c < kChannels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        cur.v[k] = prev.v[k] + prev.slope[k] * step;
      }
    }
    for (int c = 0; c < kChannels; ++c) {
      if ((s.zeroChannels >> c) & 1u) cur.v[static_cast<std::size_t>(c)] = 0;
    }
    out.push_back(cur);
  }
  return out;
}

inline std::vector<std::int64_t> egiTicksInside(const PairPlan& s,
                                                const std::vector<OxtsSample>& oxts, Rng& rng) {
  const std::int64_t first = oxts.front().tick;
  const std::int64_t last = oxts.back().tick;
  std::vector<std::int64_t> ticks;
  const std::int64_t spacing =
      std::max<std::int64_t>(s.egiSpacing, (last - first) / std::max(1, s.egiMaxRecords) + 1);
  const std::int64_t stride0 = std::max(1, s.egiStride);
  const std::int64_t expected =
      s.egiOnOxtsTimes ? static_cast<std::int64_t>(oxts.size()) / stride0 : (last - first) / spacing;
  std::vector<std::int64_t> outageAt;
  for (int k = 0; k < s.egiOutages; ++k) outageAt.push_back(rng.range(1, std::max<std::int64_t>(1, expected - 1)));
  auto outage = [&](std::size_t record) {
    return std::find(outageAt.begin(), outageAt.end(), static_cast<std::int64_t>(record)) != outageAt.end();
  };
  if (s.egiOnOxtsTimes) {
    std::size_t j = s.egiFromOxtsStart ? 0 : static_cast<std::size_t>(rng.irange(0, s.egiStride));
    while (j < oxts.size()) {
      ticks.push_back(oxts[j].tick);
      std::size_t stride = static_cast<std::size_t>(stride0);
      if (outage(ticks.size())) stride *= static_cast<std::size_t>(rng.irange(4, 12));
      if (rng.percent(s.egiDuplicatePercent)) stride = 0;
      j += stride;
    }
  } else {
    std::int64_t t = s.egiFromOxtsStart ? first : first + rng.range(0, spacing);
    while (t <= last) {
      ticks.push_back(t);
      std::int64_t step = spacing + rng.range(-s.egiJitter, s.egiJitter);
      if (outage(ticks.size())) step = spacing * rng.range(4, 12);
      if (rng.percent(s.egiDuplicatePercent)) step = 0;
      t += std::max<std::int64_t>(step, 0);
    }
  }
  if (s.egiToOxtsEnd && (ticks.empty() || ticks.back() != last)) ticks.push_back(last);
  if (s.egiToOxtsEnd && s.egiEndRepeated) ticks.push_back(last);
  // At least two different times inside the span.
  if (ticks.size() < 2 || ticks.front() == ticks.back()) ticks = {first, last};
  return ticks;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Writing the files.

class RecordWriter {
 public:
  RecordWriter(const PairPlan& s, bool crlf, Rng& rng) : s_(s), crlf_(crlf), rng_(rng) {}

  // One token: a value text, or a null (empty optional) that leaves its
  // target as it was.
  struct Token {
    bool null = false;
    std::string text;
  };

  // Writes one record: `tokens` for the targets (`slashAfter` < size: a
  // slash after that many tokens ends the record and the rest keep their
  // values), then `extras` skipped values.
  void record(const std::vector<Token>& tokens, std::size_t slashAfter,
              const std::vector<std::string>& extras) {
    if (rng_.percent(s_.blankLinePercent)) lineEnd();
    bool pending = true;  // the comma state of the reader: the next comma gives a null
    bool first = true;
    bool prevNull = false;
    std::size_t i = 0;
    while (i < slashAfter) {
      const Token& tok = tokens[i];
      // Repeat forms for runs of equal values or of nulls.
      std::size_t run = 1;
      while (i + run < slashAfter && tokens[i + run].null == tok.null &&
             tokens[i + run].text == tok.text) {
        ++run;
      }
      if (run > 1 && rng_.percent(s_.repeatPercent)) {
        if (!first) text_ += prevNull ? " " : separatorWithoutSplit();
        text_ += std::to_string(run) + "*" + (tok.null ? " " : tok.text);
        pending = false;
        prevNull = false;
        first = false;
        i += run;
        continue;
      }
      if (tok.null) {
        if (!pending) text_ += rng_.percent(50) ? "," : " ,";
        text_ += rng_.percent(70) ? "," : ", ";
        pending = true;
        prevNull = true;
      } else {
        if (!first) {
          if (prevNull) {
            text_ += rng_.percent(50) ? "" : " ";
          } else if (rng_.percent(s_.splitPercent)) {
            if (rng_.percent(30)) text_ += ",";
            lineEnd();
          } else {
            text_ += separatorWithoutSplit();
          }
        }
        text_ += tok.text;
        pending = false;
        prevNull = false;
      }
      first = false;
      ++i;
    }
    if (slashAfter < tokens.size()) {
      text_ += rng_.percent(50) ? " /" : "/";
      if (rng_.percent(30)) text_ += " comment 1,2 'x'";
    } else {
      for (const std::string& e : extras) text_ += separatorWithoutSplit() + e;
    }
    lineEnd();
  }

  void rawLine(const std::string& text) {
    text_ += text;
    lineEnd();
  }

  std::string finish() {
    for (int k = 0; k < s_.trailingEmptyLines; ++k) lineEnd();
    if (s_.lastLineWithoutLf && s_.trailingEmptyLines == 0) {
      const std::size_t n = crlf_ ? 2 : 1;
      if (text_.size() >= n) text_.resize(text_.size() - n);
    }
    return text_;
  }

 private:
  std::string separatorWithoutSplit() {
    int style = s_.separator;
    if (style == 5) style = rng_.irange(0, 4);
    switch (style) {
      case 0:
        return " ";
      case 1:
        return std::string(static_cast<std::size_t>(rng_.irange(1, 4)), ' ');
      case 2:
        return rng_.percent(50) ? "\t" : " \t ";
      case 3:
        return ",";
      default:
        return rng_.percent(50) ? ", " : " , ";
    }
  }
  void lineEnd() {
    if (rng_.percent(s_.crJunkPercent)) text_ += "\rnot data 1 2 3";
    text_ += crlf_ ? "\r\n" : "\n";
  }

  const PairPlan& s_;
  bool crlf_;
  Rng& rng_;
  std::string text_;
};

// ---------------------------------------------------------------------------
// Building a pair.

inline void predictOutcome(TrackPair& p) {
  const std::int64_t first = p.oxts.front().tick;
  const std::int64_t last = p.oxts.back().tick;
  for (std::size_t i = 1; i < p.egi.size(); ++i) {
    const std::int64_t t = p.egi[i].tick;
    if (t < first) continue;
    if (t > last) break;
    p.matched.push_back(static_cast<int>(i));
  }
  // The merge loop over whole ticks: a spacing of d ticks is d * 0.36 ms,
  // the threshold (thresholdTicks + 0.5) * 0.36 ms, so "longer than the
  // threshold" is d > thresholdTicks.
  const std::size_t n = p.matched.size();
  if (n == 0) return;
  std::size_t j = 0;
  p.merged.push_back({0, p.matched[0]});
  int written = 1;
  std::int64_t prev = p.egi[static_cast<std::size_t>(p.matched[0])].tick;
  for (std::size_t k = 1; k < n; ++k) {
    const int cur = p.matched[k];
    const std::int64_t curTick = p.egi[static_cast<std::size_t>(cur)].tick;
    const std::int64_t d = curTick - prev;
    if (d > p.plan.thresholdTicks) {
      p.gapTicks += d;
      bool ended = false;
      while (p.oxts[j].tick <= prev) {
        if (++j == p.oxts.size()) {
          ended = true;
          break;
        }
      }
      while (!ended && p.oxts[j].tick < curTick) {
        p.merged.push_back({1, static_cast<int>(j)});
        ++p.draped;
        if (++j == p.oxts.size()) ended = true;
      }
      if (ended) break;
    }
    p.merged.push_back({0, cur});
    ++written;
    prev = curTick;
  }
  p.writtenEgi = written;
}

inline std::string selectorText(bool value, Rng& rng) {
  static const std::array<const char*, 6> yes{"T", "t", ".TRUE.", "true", ".t", "Tx"};
  static const std::array<const char*, 6> no{"F", "f", ".FALSE.", "false", ".f", "Fx"};
  return value ? rng.pick(yes) : rng.pick(no);
}

inline TrackPair buildPair(const PairPlan& plan, std::uint64_t seed) {
  Rng rng(seed ^ 0x5DEECE66Dull);
  TrackPair p;
  p.plan = plan;
  PairPlan& s = p.plan;
  if (s.oxtsCount < 2) s.oxtsCount = 2;
  p.oxts = detail::makeOxts(s, rng);
  const std::int64_t first = p.oxts.front().tick;
  const std::int64_t last = p.oxts.back().tick;

  // EGI times: lead-in, inside, tail.
  std::vector<std::int64_t> ticks;
  const std::int64_t egiStep = std::max<std::int64_t>(
      1, s.egiOnOxtsTimes ? static_cast<std::int64_t>(s.egiStride) * s.oxtsSpacing : s.egiSpacing);
  for (int k = s.egiLeadIn; k >= 1; --k) {
    ticks.push_back(std::max<std::int64_t>(0, first - k * egiStep - rng.range(1, egiStep)));
  }
  std::sort(ticks.begin(), ticks.end());
  const std::vector<std::int64_t> inside = detail::egiTicksInside(s, p.oxts, rng);
  if (s.egiLeadIn == 0 && (inside.size() < 3 || inside[1] == inside.back())) {
    // The file's first record lies inside the span and is never matched:
    // repeat the first time so that two different times remain.
    ticks.push_back(inside.front());
  }
  ticks.insert(ticks.end(), inside.begin(), inside.end());
  for (int k = 1; k <= s.egiTail; ++k) ticks.push_back(last + k * egiStep + rng.range(0, 3));

  // EGI values: OXTS minus the offsets.
  const auto cols = egiColumns(s.heightSelector);
  Values off = s.offset;
  for (std::int64_t t : ticks) {
    EgiRecord r;
    r.tick = t;
    r.column[0] = t;
    const bool in = t >= first && t <= last;
    if (!s.constantOffset && in) {
      for (int c = 0; c < kChannels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        off[k] += rng.range(-s.offsetDrift[k], s.offsetDrift[k]);
      }
      off[kHeading] = std::clamp<std::int64_t>(off[kHeading], -170000, 170000);
    }
    const Values o = detail::valuesAt(p.oxts, std::clamp(t, first, last));
    for (int c = 0; c < kChannels; ++c) {
      const auto k = static_cast<std::size_t>(c);
      std::int64_t v = o[k] - off[k];
      if (c == kHeading) {
        v = wrapHeading(v);
        if (s.egiHeading360 && v < 0) v += kTurn;
      }
      r.column[static_cast<std::size_t>(cols[k])] = v;
    }
    // The unused height column: near the used one, sometimes equal.
    const std::size_t other = s.heightSelector ? 7 : 3;
    r.column[other] = rng.percent(30) ? r.column[static_cast<std::size_t>(cols[2])]
                                      : r.column[static_cast<std::size_t>(cols[2])] + rng.range(-3000, 3000);
    r.offset = off;
    p.egi.push_back(r);
  }

  // OXTS text.
  {
    RecordWriter w(s, s.oxtsCrlf, rng);
    for (const OxtsSample& smp : p.oxts) {
      std::vector<RecordWriter::Token> tokens;
      std::array<std::int64_t, 7> col{};
      col[0] = smp.tick;
      const Values v = smp.loaded();
      for (int c = 0; c < kChannels; ++c) col[static_cast<std::size_t>(c) + 1] = v[static_cast<std::size_t>(c)];
      if (s.oxtsHeading360 && col[6] < 0) col[6] += kTurn;  // folded back on loading
      for (std::size_t c = 0; c < 7; ++c) {
        const int decimals = c == 0 ? kTimeDecimals : kDecimals[c - 1];
        // A null or a slash leaves a zero in an OXTS sample.
        if (c > 0 && col[c] == 0 && rng.percent(s.nullPercent)) {
          tokens.push_back({true, ""});
        } else {
          tokens.push_back({false, rng.percent(s.variantPercent) ? variantText(col[c], decimals, rng)
                                                                 : decimalText(col[c], decimals)});
        }
      }
      std::size_t slashAfter = 7;
      while (slashAfter > 1 && col[slashAfter - 1] == 0) --slashAfter;
      if (slashAfter == 7 || !rng.percent(s.slashPercent)) slashAfter = 7;
      std::vector<std::string> extras;
      for (int e = 0; e < s.oxtsExtraColumns; ++e) extras.push_back(decimalText(rng.range(-99999, 99999), 3));
      if (!extras.empty() && rng.percent(5)) extras.back() = "OK";
      w.record(tokens, slashAfter, extras);
    }
    p.oxtsText = w.finish();
  }

  // EGI text, following the reader's buffer: a null or slash keeps the value
  // of the line read before (the file's first record leaves only its two
  // heights behind).
  {
    RecordWriter w(s, s.egiCrlf, rng);
    std::array<std::int64_t, 8> buffer{};
    const std::size_t unusedHeight = s.heightSelector ? 7 : 3;
    for (std::size_t i = 0; i < p.egi.size(); ++i) {
      const auto& col = p.egi[i].column;
      std::vector<RecordWriter::Token> tokens;
      std::vector<bool> keeps(8, false);
      for (std::size_t c = 0; c < 8; ++c) {
        bool mayKeep = c > 0 && (col[c] == buffer[c] || c == unusedHeight);
        if (i == 0) mayKeep = c != 0 && c != 3 && c != 7;  // discarded anyway
        keeps[c] = mayKeep;
        const int decimals = c == 0 ? kTimeDecimals : c == 7 ? kDecimals[2] : kDecimals[c - 1];
        if (mayKeep && rng.percent(s.nullPercent)) {
          tokens.push_back({true, ""});
        } else {
          tokens.push_back({false, rng.percent(s.variantPercent) ? variantText(col[c], decimals, rng)
                                                                 : decimalText(col[c], decimals)});
        }
      }
      std::size_t slashAfter = 8;
      while (slashAfter > 1 && keeps[slashAfter - 1]) --slashAfter;
      if (slashAfter == 8 || !rng.percent(s.slashPercent)) slashAfter = 8;
      std::vector<std::string> extras;
      for (int e = 0; e < s.egiExtraColumns; ++e) extras.push_back(decimalText(rng.range(-9999, 9999), 2));
      w.record(tokens, slashAfter, extras);
      // What the buffer holds now.
      for (std::size_t c = 0; c < 8; ++c) {
        if (c < slashAfter && !tokens[c].null) buffer[c] = col[c];
      }
      if (i == 0) buffer = {0, 0, 0, buffer[3], 0, 0, 0, buffer[7]};
    }
    // Never read: the reading ends at the first record after the OXTS end.
    if (s.junkAfterEnd && s.egiTail > 0) {
      w.rawLine("end of track: 12:30:00 'no more data'");
      w.rawLine(decimalText(first, kTimeDecimals) + " (1,2) *5 1.5x");
    }
    p.egiText = w.finish();
  }

  // Control input.
  {
    const std::string eol = s.controlCrlf ? "\r\n" : "\n";
    // (m + 0.5) ticks of 0.36 ms, in units of 0.00001 s.
    const std::string thr = decimalText(s.thresholdTicks * 36 + 18, 5);
    const std::string tau = rng.percent(s.variantPercent) ? variantText(s.tauTenths, 1, rng)
                                                          : decimalText(s.tauTenths, 1);
    const std::string spare1 = decimalText(rng.range(-99, 99), 1);
    const std::string spare2 = rng.percent(50) ? "0" : decimalText(rng.range(-999, 999), 2);
    p.controlText = "egi.txt" + eol + "oxts.txt" + eol;
    const std::string sel = selectorText(s.heightSelector, rng);
    if (s.controlSpread) {
      p.controlText += eol + spare1 + "," + eol + spare2 + " " + sel + eol + thr + eol + "  " + tau + eol;
    } else {
      p.controlText += spare1 + " " + spare2 + " " + sel + " " + thr + " " + tau + eol;
    }
  }

  predictOutcome(p);
  return p;
}

// ---------------------------------------------------------------------------
// Checking a run.

struct RunResult {
  int exitStatus = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
  std::string coo;
  std::string dif;
  std::vector<std::string> leftInTmp;  // names starting with "tF030"
};

namespace detail {

class Failures {
 public:
  template <class... Parts>
  void add(const Parts&... parts) {
    if (list_.size() >= 12) {
      more_ = true;
      return;
    }
    std::ostringstream s;
    (s << ... << parts);
    list_.push_back(s.str());
  }
  std::vector<std::string> take() {
    if (more_) list_.push_back("(further failures not shown)");
    return std::move(list_);
  }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<std::string> list_;
  bool more_ = false;
};

// Splits bytes into lines that must each end with CR LF.
inline std::vector<std::string> crlfLines(const std::string& bytes, const char* what, Failures& f) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string::npos) {
      f.add(what, ": last line has no line end");
      lines.push_back(bytes.substr(pos));
      break;
    }
    if (lf == pos || bytes[lf - 1] != '\r') {
      f.add(what, ": line ", lines.size() + 1, " ends with LF alone");
      lines.push_back(bytes.substr(pos, lf - pos));
    } else {
      lines.push_back(bytes.substr(pos, lf - 1 - pos));
    }
    if (lines.back().find('\r') != std::string::npos) {
      f.add(what, ": line ", lines.size(), " holds a CR inside");
    }
    pos = lf + 1;
  }
  return lines;
}

// Parses a fixed field into units of 10^-decimals; false when it is no
// plain number with exactly that many decimals.
inline bool parseField(const std::string& field, int decimals, std::int64_t& value) {
  std::size_t k = field.find_first_not_of(' ');
  if (k == std::string::npos) return false;
  bool negative = false;
  if (field[k] == '-') {
    negative = true;
    ++k;
  }
  std::int64_t v = 0;
  int fracDigits = -1;
  bool any = false;
  for (; k < field.size(); ++k) {
    const char ch = field[k];
    if (ch == '.' && fracDigits < 0) {
      fracDigits = 0;
    } else if (ch >= '0' && ch <= '9') {
      v = v * 10 + (ch - '0');
      any = true;
      if (fracDigits >= 0) ++fracDigits;
    } else {
      return false;
    }
  }
  if (!any || fracDigits != decimals) return false;
  value = negative ? -v : v;
  return true;
}

// Which alternatives one printed field may have.
struct Expected {
  std::vector<std::string> options;
  bool accepts(const std::string& s) const {
    return std::find(options.begin(), options.end(), s) != options.end();
  }
};

inline Expected exact(const std::string& s) { return {{s}}; }

// The field for the exact rational num/den rounded to `decimals`.
inline Expected roundedField(std::int64_t num, std::int64_t den, int decimals, int width) {
  Expected e;
  for (std::int64_t v : roundedCandidates(num, den)) e.options.push_back(fieldText(v, decimals, width));
  return e;
}

// The time printed for the largest spacing. Spacings equal in ticks differ
// in their last bits once the times are doubles, so any time that ends a
// spacing of the largest length may be the one reported; with no positive
// spacing it is 0.
inline Expected largestSpacingTime(const std::vector<std::int64_t>& spacings,
                                   const std::vector<std::int64_t>& times, std::int64_t& largest,
                                   int width) {
  largest = 0;
  for (std::int64_t d : spacings) largest = std::max(largest, d);
  Expected e;
  if (largest == 0) {
    e.options.push_back(fieldText(0, 4, width));
    return e;
  }
  for (std::size_t k = 0; k < spacings.size(); ++k) {
    if (spacings[k] != largest) continue;
    for (const std::string& o : roundedField(times[k], 1000, 4, width).options) {
      if (!e.accepts(o)) e.options.push_back(o);
    }
  }
  return e;
}

// Rounding of num/den to an integer where the double arithmetic of the
// program may stray up to `slack` (a fraction of one unit) from the exact
// quotient: both neighbours when the quotient lies that close to a half.
inline std::vector<std::int64_t> roundedNear(__int128 num, __int128 den, double slack) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const bool negative = num < 0;
  const __int128 a = negative ? -num : num;
  const __int128 q = a / den;
  const __int128 r = a % den;
  const double frac = static_cast<double>(r) / static_cast<double>(den);
  std::vector<std::int64_t> out;
  if (frac < 0.5 - slack) {
    out = {static_cast<std::int64_t>(q)};
  } else if (frac > 0.5 + slack) {
    out = {static_cast<std::int64_t>(q + 1)};
  } else {
    out = {static_cast<std::int64_t>(q), static_cast<std::int64_t>(q + 1)};
  }
  if (negative) {
    for (auto& x : out) x = -x;
  }
  return out;
}

// The draped value of channel c at OXTS time `tick` (OXTS values `v`), with
// the unsmoothed differences of the matched records interpolated linearly:
// over the interval that begins at the last matched time at or before the
// time (held inside the matched span), the later value on a zero-length one.
inline Expected drapedWithRawDifferences(const TrackPair& p, std::int64_t tick, const Values& v,
                                         int c) {
  const auto ch = static_cast<std::size_t>(c);
  const std::size_t m = p.matched.size();
  auto timeOf = [&](std::size_t k) { return p.egi[static_cast<std::size_t>(p.matched[k])].tick; };
  auto diffOf = [&](std::size_t k) { return p.egi[static_cast<std::size_t>(p.matched[k])].offset[ch]; };
  const std::int64_t xc = std::clamp(tick, timeOf(0), timeOf(m - 1));
  std::size_t i = 0;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    if (timeOf(k) <= xc) i = k;
  }
  __int128 num = 0;
  __int128 den = 1;
  const std::int64_t t1 = timeOf(i);
  const std::int64_t t2 = timeOf(i + 1);
  if (t1 == t2) {
    num = v[ch] - diffOf(i + 1);
  } else {
    den = t2 - t1;
    // v - (d1 + (xc - t1) / (t2 - t1) * (d2 - d1))
    num = static_cast<__int128>(v[ch] - diffOf(i)) * den -
          static_cast<__int128>(xc - t1) * (diffOf(i + 1) - diffOf(i));
  }
  Expected e;
  for (std::int64_t x : roundedNear(num, den, 1e-6)) {
    if (c == kHeading) {
      x = foldOnce(x);
      if (x == kHalfTurn || x == -kHalfTurn) e.options.push_back(fieldText(-x, kDecimals[ch], kWidth[ch]));
    }
    e.options.push_back(fieldText(x, kDecimals[ch], kWidth[ch]));
  }
  return e;
}

inline void expectLine(const std::string& line, const std::vector<Expected>& parts,
                       const std::string& what, Failures& f) {
  std::size_t pos = 0;
  std::string wanted;
  bool ok = true;
  for (const Expected& part : parts) {
    const std::size_t w = part.options.front().size();
    if (pos + w > line.size() || !part.accepts(line.substr(pos, w))) ok = false;
    wanted += part.options.front();
    pos += w;
  }
  if (pos != line.size()) ok = false;
  if (!ok) f.add(what, ": got [", line, "] want [", wanted, "]");
}

}  // namespace detail

inline std::vector<std::string> checkRun(const TrackPair& p, const RunResult& r) {
  using detail::Expected;
  detail::Failures f;
  const PairPlan& s = p.plan;
  if (r.exitStatus != 0) f.add("exit status ", r.exitStatus, ", want 0");
  if (!r.err.empty()) f.add("standard error not empty: [", r.err.substr(0, 300), "]");
  for (const std::string& name : r.leftInTmp) f.add("spool file left behind: ", name);

  // navsplice.dif: one line per matched EGI record, 70 columns.
  const auto difLines = detail::crlfLines(r.dif, "navsplice.dif", f);
  if (difLines.size() != p.matched.size()) {
    f.add("navsplice.dif has ", difLines.size(), " lines, want ", p.matched.size());
  }
  const auto cols = egiColumns(s.heightSelector);
  for (std::size_t k = 0; k < difLines.size(); ++k) {
    const std::string& line = difLines[k];
    if (line.size() != 70) {
      f.add("navsplice.dif line ", k + 1, " has ", line.size(), " columns: [", line, "]");
      continue;
    }
    if (k >= p.matched.size()) continue;
    const EgiRecord& e = p.egi[static_cast<std::size_t>(p.matched[k])];
    std::vector<Expected> parts{detail::exact(" "), detail::exact(fieldText(e.tick, kTimeDecimals, kTimeWidth))};
    for (int c = 0; c < kChannels; ++c) {
      const auto ch = static_cast<std::size_t>(c);
      parts.push_back(detail::exact(fieldText(e.offset[ch], kDecimals[ch], kWidth[ch])));
    }
    detail::expectLine(line, parts, "navsplice.dif line " + std::to_string(k + 1), f);
  }

  // navsplice.coo: EGI records and draped OXTS samples, 73 columns.
  const auto cooLines = detail::crlfLines(r.coo, "navsplice.coo", f);
  if (cooLines.size() != p.merged.size()) {
    f.add("navsplice.coo has ", cooLines.size(), " lines, want ", p.merged.size());
  }
  // Bounds of the differences for pairs without a constant offset.
  Values lowOff{};
  Values highOff{};
  for (std::size_t k = 0; k < p.matched.size(); ++k) {
    const Values& o = p.egi[static_cast<std::size_t>(p.matched[k])].offset;
    for (std::size_t c = 0; c < kChannels; ++c) {
      lowOff[c] = k == 0 ? o[c] : std::min(lowOff[c], o[c]);
      highOff[c] = k == 0 ? o[c] : std::max(highOff[c], o[c]);
    }
  }
  const bool convexSmoothing = s.tauTenths <= 0 || s.tauTenths >= 5;
  int flag0 = 0;
  int flag1 = 0;
  std::int64_t lastTime = -1;
  std::vector<std::string> egiTimesInCoo;
  for (std::size_t k = 0; k < cooLines.size(); ++k) {
    const std::string& line = cooLines[k];
    const std::string where = "navsplice.coo line " + std::to_string(k + 1);
    if (line.size() != 73) {
      f.add(where, " has ", line.size(), " columns: [", line, "]");
      continue;
    }
    const std::string flag = line.substr(70, 3);
    if (flag == "  0") {
      ++flag0;
      egiTimesInCoo.push_back(line.substr(1, 10));
    } else if (flag == "  1") {
      ++flag1;
    } else {
      f.add(where, " has flag [", flag, "]");
    }
    std::int64_t t = 0;
    if (!detail::parseField(line.substr(1, 10), kTimeDecimals, t)) {
      f.add(where, ": time field [", line.substr(1, 10), "]");
    } else {
      if (t < lastTime) f.add(where, ": time runs backwards");
      lastTime = t;
    }
    if (k >= p.merged.size()) continue;
    const MergedLine& m = p.merged[k];
    std::vector<Expected> parts{detail::exact(" ")};
    if (m.flag == 0) {
      const EgiRecord& e = p.egi[static_cast<std::size_t>(m.index)];
      parts.push_back(detail::exact(fieldText(e.tick, kTimeDecimals, kTimeWidth)));
      for (int c = 0; c < kChannels; ++c) {
        const auto ch = static_cast<std::size_t>(c);
        parts.push_back(detail::exact(fieldText(e.column[static_cast<std::size_t>(cols[ch])], kDecimals[ch], kWidth[ch])));
      }
      parts.push_back(detail::exact("  0"));
      detail::expectLine(line, parts, where + " (EGI record)", f);
      continue;
    }
    const OxtsSample& o = p.oxts[static_cast<std::size_t>(m.index)];
    const Values v = o.loaded();
    parts.push_back(detail::exact(fieldText(o.tick, kTimeDecimals, kTimeWidth)));
    if (s.constantOffset) {
      for (int c = 0; c < kChannels; ++c) {
        const auto ch = static_cast<std::size_t>(c);
        if (c == kHeading) {
          const std::int64_t h = foldOnce(v[ch] - s.offset[ch]);
          Expected e = detail::exact(fieldText(h, kDecimals[ch], kWidth[ch]));
          // Exactly half a turn: a rounding error decides the side of the seam.
          if (h == kHalfTurn || h == -kHalfTurn) e.options.push_back(fieldText(-h, kDecimals[ch], kWidth[ch]));
          parts.push_back(e);
        } else {
          parts.push_back(detail::exact(fieldText(v[ch] - s.offset[ch], kDecimals[ch], kWidth[ch])));
        }
      }
      parts.push_back(detail::exact("  1"));
      detail::expectLine(line, parts, where + " (draped)", f);
      continue;
    }
    // Varying differences: each draped channel lies within OXTS minus the
    // range of the differences, when the smoothing only averages.
    detail::expectLine(line.substr(0, 11), {parts[0], parts[1]}, where + " (draped time)", f);
    if (line.substr(70, 3) != "  1") f.add(where, ": want flag 1");
    if (!convexSmoothing) continue;
    if (s.tauTenths <= 0) {
      // No smoothing: the raw differences, interpolated at the OXTS time.
      std::vector<Expected> raw{parts[0], parts[1]};
      for (int c = 0; c < kChannels; ++c) {
        raw.push_back(detail::drapedWithRawDifferences(p, o.tick, v, c));
      }
      raw.push_back(detail::exact("  1"));
      detail::expectLine(line, raw, where + " (draped with the raw differences)", f);
    }
    std::size_t col = 11;
    for (int c = 0; c < kChannels; ++c) {
      const auto ch = static_cast<std::size_t>(c);
      std::int64_t got = 0;
      const std::string field = line.substr(col, static_cast<std::size_t>(kWidth[ch]));
      col += static_cast<std::size_t>(kWidth[ch]);
      if (!detail::parseField(field, kDecimals[ch], got)) {
        f.add(where, ": field [", field, "]");
        continue;
      }
      if (c == kHeading) {
        const std::int64_t d = wrapHeading(v[ch] - got);  // the difference applied
        if (d < lowOff[ch] - 1 || d > highOff[ch] + 1) {
          f.add(where, ": heading ", field, " implies a difference ", decimalText(d, 3), " outside ",
                decimalText(lowOff[ch], 3), "..", decimalText(highOff[ch], 3));
        }
      } else if (got < v[ch] - highOff[ch] - 1 || got > v[ch] - lowOff[ch] + 1) {
        f.add(where, ": channel ", c + 1, " value ", field, " outside OXTS minus ",
              decimalText(lowOff[ch], kDecimals[ch]), "..", decimalText(highOff[ch], kDecimals[ch]));
      }
    }
  }
  // The EGI lines carry the times of navsplice.dif, in order.
  if (f.empty()) {
    for (std::size_t k = 0; k < egiTimesInCoo.size() && k < difLines.size(); ++k) {
      if (egiTimesInCoo[k] != difLines[k].substr(1, 10)) {
        f.add("EGI line ", k + 1, " of navsplice.coo has time ", egiTimesInCoo[k],
              ", navsplice.dif has ", difLines[k].substr(1, 10));
        break;
      }
    }
  }

  // Standard output.
  const auto out = detail::crlfLines(r.out, "standard output", f);
  if (out.size() != 13) {
    f.add("standard output has ", out.size(), " lines, want 13");
  } else {
    using detail::exact;
    using detail::roundedField;
    detail::expectLine(out[0], {exact("- TRAJMELD -")}, "banner", f);
    detail::expectLine(out[1], {exact("draping time constant OXTS to EGI (sec): "), exact(fieldText(s.tauTenths, 1, 6))}, "echo", f);
    detail::expectLine(out[2], {exact("")}, "line 3", f);
    detail::expectLine(out[3], {exact("- Reading OXTS data")}, "line 4", f);
    const std::int64_t nox = static_cast<std::int64_t>(p.oxts.size());
    std::vector<std::int64_t> oxtsSpacings{0};
    for (std::size_t k = 1; k < p.oxts.size(); ++k) oxtsSpacings.push_back(p.oxts[k].tick - p.oxts[k - 1].tick);
    std::vector<std::int64_t> oxtsTimes;
    for (const OxtsSample& o : p.oxts) oxtsTimes.push_back(o.tick);
    std::int64_t largest = 0;
    const Expected atLargest = detail::largestSpacingTime(oxtsSpacings, oxtsTimes, largest, 9);
    const std::int64_t span = p.oxts.back().tick - p.oxts.front().tick;
    detail::expectLine(out[4],
                       {exact("read"), exact(padLeft(std::to_string(nox), 7)), exact(" oxts data, time interval:"),
                        roundedField(p.oxts.front().tick, 1000, 4, 9), roundedField(p.oxts.back().tick, 1000, 4, 9)},
                       "OXTS report line 1", f);
    // A tick is 0.36 ms: in thousandths of a second, ticks * 36 / 100.
    detail::expectLine(out[5],
                       {exact("average time spacing:"), roundedField(span * 36, nox * 100, 3, 6), exact(" sec, max gap:"),
                        roundedField(largest * 36, 100, 3, 6), exact(" at"), atLargest},
                       "OXTS report line 2", f);
    detail::expectLine(out[6], {exact("")}, "line 7", f);
    detail::expectLine(out[7], {exact("- Reading EGI data")}, "line 8", f);
    const std::int64_t neg = static_cast<std::int64_t>(p.matched.size());
    detail::expectLine(out[8], {exact("number of egi data read in oxts time interval: "), exact(padLeft(std::to_string(neg), 7))},
                       "EGI report line 1", f);
    if (neg > 0) {
      // The first match's spacing (from the file's first record) is not a
      // candidate for the largest.
      std::vector<std::int64_t> egiSpacings{0};
      std::vector<std::int64_t> egiTimes{p.egi[static_cast<std::size_t>(p.matched[0])].tick};
      for (std::size_t k = 1; k < p.matched.size(); ++k) {
        egiTimes.push_back(p.egi[static_cast<std::size_t>(p.matched[k])].tick);
        egiSpacings.push_back(egiTimes[k] - egiTimes[k - 1]);
      }
      std::int64_t egiLargest = 0;
      const Expected egiAt = detail::largestSpacingTime(egiSpacings, egiTimes, egiLargest, 8);
      const std::int64_t sum = p.egi[static_cast<std::size_t>(p.matched.back())].tick - p.egi[0].tick;
      detail::expectLine(out[9],
                         {exact("average time spacing: "), roundedField(sum * 36, neg * 100, 3, 6), exact(" sec, max gap:"),
                          roundedField(egiLargest * 36, 100, 3, 6), exact(" sec at "), egiAt},
                         "EGI report line 2", f);
      const std::int64_t egiSpan = p.egi[static_cast<std::size_t>(p.matched.back())].tick -
                                   p.egi[static_cast<std::size_t>(p.matched.front())].tick;
      detail::expectLine(out[10], {exact("")}, "line 11", f);
      detail::expectLine(out[11],
                         {exact("Output egi recs:"), exact(padLeft(std::to_string(p.writtenEgi), 7)),
                          exact(", oxts draped recs:"), exact(padLeft(std::to_string(p.draped), 7))},
                         "summary line 1", f);
      if (egiSpan > 0) {
        detail::expectLine(out[12], {exact("percentage of gaps vs. total time:"), roundedField(p.gapTicks * 10000, egiSpan, 2, 7)},
                           "summary line 2", f);
      }
    }
    // The summary counts are the line counts of navsplice.coo.
    const std::string counts = "Output egi recs:" + padLeft(std::to_string(flag0), 7) + ", oxts draped recs:" +
                               padLeft(std::to_string(flag1), 7);
    if (out[11] != counts) f.add("summary [", out[11], "] does not count navsplice.coo: [", counts, "]");
  }
  return f.take();
}

}  // namespace navsplice_trackpair
