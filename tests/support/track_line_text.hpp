#pragma once
// Random lines of track-file text for the tests of the plain-line reader:
// plain lines of a given count of numbers, and the lines it must leave to
// the free-format reader (records over two lines, commas, nulls, slashes,
// repeat counts, blank lines, values it cannot take, bytes outside ASCII),
// with every line end (LF, CR LF, a CR inside the line, none at the end).

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/random_real_text.hpp"
#include "textio/free_format.hpp"

namespace navsplice::testsupport {

// Value texts that a plain line must not hold (or that sit at the edge of
// what it may hold), one per entry.
inline const std::vector<std::string>& awkwardValueTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t = {
        "1,2", ",", ",,", "/", "1.5/", "3*1.5", "2*", "*", "'a'", "\"b\"", "(1,2)", "T", "F",
        ".", "+", "-", "E5", "e", "1e", "1e+", "1e-", "1..2", "1.5x", "0x10", "--1", "+-1", "1+",
        "1e999", "-1e999", "1e-999", "1D400", "4.9e-324", "2.5e-324", "1.7976931348623159e308",
        "INF", "-inf", "+Infinity", "NaN", "nan", "NANQ", "\x80", "1\x80", "\xff", std::string(1, '\0'),
        std::string("1\0", 2), "1\v2", "1\f", "1\x1b", "1 2", "1\t2"};
    // Value texts at the length limit and one byte over it.
    t.push_back("1." + std::string(textio::kMaxValueText - 2, '5'));
    t.push_back("1." + std::string(textio::kMaxValueText - 1, '5'));
    t.push_back(std::string(textio::kMaxValueText - 1, '0') + "7");
    t.push_back(std::string(textio::kMaxValueText, '0') + "7");
    return t;
  }();
  return texts;
}

class TrackLineSource {
 public:
  explicit TrackLineSource(std::uint64_t seed) : reals_(seed ^ 0x5eed5eedULL), random_(seed) {}

  // A number text the plain reader takes: integers, decimals, every
  // exponent form, leading '+' and zeros, random texts in range.
  std::string plainValue() {
    switch (below(12)) {
      case 0:
        return inRangeText();
      case 1:
        return std::to_string(below(100000)) + "." + digits(1 + below(9)) + "EeDdQq"[below(6)] +
               (chance(2) ? "-" : "+") + std::to_string(below(300));
      case 2:
        return digits(1 + below(3)) + "." + digits(below(4)) + (chance(2) ? "-" : "+") +
               std::to_string(below(20));
      case 3:
        return std::string(chance(2) ? "+" : "-") + "0" + std::to_string(below(1000)) + "." +
               digits(below(8));
      case 4:
        return std::to_string(below(10));
      default:
        return (chance(3) ? "-" : "") + std::to_string(below(400)) + "." + digits(1 + below(7));
    }
  }

  // Any random number text, also one out of range.
  std::string anyRealText() { return reals_.next().text; }

  std::string awkwardValue() {
    const auto& texts = awkwardValueTexts();
    return texts[static_cast<std::size_t>(below(static_cast<int>(texts.size())))];
  }

  // One or more blanks and tabs.
  std::string separator() {
    switch (below(8)) {
      case 0: return "\t";
      case 1: return "  ";
      case 2: return " \t ";
      default: return " ";
    }
  }

  // Blanks that may stand before the first value or after the last one.
  std::string edgeBlanks() { return chance(4) ? separator() : ""; }

  // `count` values; each one awkward with probability 1/awkwardOneIn (never
  // when awkwardOneIn is 0).
  std::string values(std::size_t count, int awkwardOneIn) {
    std::string data = edgeBlanks();
    for (std::size_t c = 0; c < count; ++c) {
      if (c > 0) data += separator();
      data += awkwardOneIn > 0 && chance(awkwardOneIn) ? awkwardValue() : plainValue();
    }
    return data + edgeBlanks();
  }

  // A line end: mostly LF, also CR LF and a CR followed by bytes that are
  // not data.
  std::string lineEnd() {
    switch (below(10)) {
      case 0: return "\r\n";
      case 1: {
        // Appended, not joined with +: GCC 12 warns wrongly about the latter.
        std::string end = "\r";
        end += junk();
        end += '\n';
        return end;
      }
      default: return "\n";
    }
  }

  std::string plainLine(std::size_t width) { return values(width, 0) + lineEnd(); }

  // Any line: mostly plain, else one of the kinds the plain reader leaves
  // alone. awkwardOneIn sets how often a line is not plain.
  std::string anyLine(std::size_t width, int awkwardOneIn) {
    if (!chance(awkwardOneIn)) return plainLine(width);
    switch (below(9)) {
      case 0: {  // a record over two lines
        const std::size_t first = 1 + static_cast<std::size_t>(below(static_cast<int>(width) - 1));
        return values(first, 0) + lineEnd() + values(width - first, 0) + lineEnd();
      }
      case 1: return values(width + 1 + static_cast<std::size_t>(below(2)), 0) + lineEnd();
      case 2: return chance(2) ? "\n" : separator() + lineEnd();
      case 3: {  // no data before a carriage return
        std::string line = "\r";
        line += lineEnd();
        return line;
      }
      case 4: return values(width, 3) + lineEnd();
      case 5: {  // nulls and a slash: the record keeps what it had
        std::string data = values(1 + static_cast<std::size_t>(below(static_cast<int>(width))), 0);
        data += chance(2) ? " /" : " ,, ,";
        return data + lineEnd();
      }
      case 6: return "2*" + plainValue() + " " + values(width - 2, 0) + lineEnd();
      case 7: {  // a plain line whose values are far apart
        std::string data = plainValue();
        for (std::size_t c = 1; c < width; ++c) {
          data += std::string(static_cast<std::size_t>(1 + below(120)), ' ') + plainValue();
        }
        return data + lineEnd();
      }
      default: return values(width - 1, 0) + "," + plainValue() + lineEnd();
    }
  }

  std::mt19937_64& engine() { return random_; }
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  bool chance(int oneIn) { return oneIn > 0 && below(oneIn) == 0; }

 private:
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }
  // A random text of RealTextSource whose value lies in range.
  std::string inRangeText() {
    for (;;) {
      const RealTextCase c = reals_.next();
      if (c.significant.empty()) return c.text;  // zero
      const NearestDouble expected = expectedConversion(c);
      if (expected.status == NearestDouble::Status::Ok && !expected.eitherStatus) return c.text;
    }
  }
  // Bytes after a carriage return: anything but a line feed.
  std::string junk() {
    static const char* kJunk[] = {"", "x", ", / * 1 2", "\r", "\t\t", "\x80\x01", "3*"};
    return kJunk[below(7)];
  }

  RealTextSource reals_;
  std::mt19937_64 random_;
};

}  // namespace navsplice::testsupport
