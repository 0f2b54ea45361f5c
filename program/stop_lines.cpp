/*
 * Builds the one-line text that says which track file held too few records and what was found in
 * it; nothing is printed here. Both builders share the helpers for counts and hours, and the EGI
 * one chooses its ending by comparing records read with records matched.
 */
#include "program/stop_lines.hpp"

#include <cstdio>

namespace navsplice::program {
namespace {

// Hours as the report lines of the command-line form give them.
std::string hours(double time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", time);
  return text;
}

// Words a count for use in a sentence: 0 gives "no record", 1 gives "1 record", 2 gives "2
// records".
std::string records(std::size_t count) {
  if (count == 0) return "no record";
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

std::string tooFewOxtsLine(const std::string& oxtsPath, TrackView oxts) {
  std::string line = "navsplice: " + oxtsPath + ": " + records(oxts.size());
  // Only a track of exactly one record adds its time; an empty one has no front() to read.
  if (oxts.size() == 1) line += " (at " + hours(oxts.time.front()) + " h)";
  return line + ", where the OXTS track needs 2 or more";
}

std::string tooFewEgiLine(const std::string& egiPath, const SpacingReport& oxts,
                          std::size_t matched, const EgiTimesRead& read) {
  std::string line = "navsplice: " + egiPath + ": ";
  // Tested first: with one record read and none matched, the later test would hold too (0 + 1 ==
  // 1).
  if (read.count() == 1) {
    return line + "one record (at " + hours(read.earliest()) +
           " h), which only gives the time the first spacing counts from; 2 more are needed " +
           "inside the OXTS time span " + hours(oxts.firstTime) + " to " + hours(oxts.lastTime) +
           " h";
  }
  line += records(matched) + " inside the OXTS time span " + hours(oxts.firstTime) + " to " +
          hours(oxts.lastTime) + " h, where 2 are needed; ";
  // Every record after the first matched: none before the span, none after
  // it, so the file ended there.
  if (matched + 1 == read.count()) {
    return line + "the file holds " + records(read.count()) +
           ", and its first only gives the time the first spacing counts from";
  }
  return line + "the EGI times read run from " + hours(read.earliest()) + " to " +
         hours(read.latest()) + " h (are the times of both files in one base? see --time-format)";
}

}  // namespace navsplice::program
