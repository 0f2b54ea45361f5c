// Tests of the run record's JSON text: whatever bytes a path or a CSV
// column name holds, the record is UTF-8 (a byte that does not belong to a
// UTF-8 sequence becomes U+FFFD) with control characters escaped.
#include "program/run_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using navsplice::program::RecordedInput;
using navsplice::program::RunRecord;

// The record's text for an OXTS input of that path.
std::string recordWithPath(const std::string& path) {
  const navsplice::program::CommandLine commandLine;
  const navsplice::SpliceOutcome outcome;
  RunRecord record;
  record.version = "test";
  record.oxts = RecordedInput{path, std::nullopt, std::nullopt, "plain numbers"};
  record.commandLine = &commandLine;
  record.outcome = &outcome;
  return navsplice::program::runRecordJson(record);
}

struct PathCase {
  const char* name;
  std::string path;
  std::string json;  // the path's JSON string, quotes included
};

TEST(RunRecord, PathsOfAnyBytesAreUtf8JsonStrings) {
  const std::string replacement = "\xEF\xBF\xBD";
  const PathCase cases[] = {
      {"ASCII", "oxts.txt", "\"oxts.txt\""},
      {"quotes, backslash, controls", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
      {"UTF-8 of 2, 3 and 4 bytes", "H\xC3\xB6he \xE2\x82\xAC \xF0\x9F\x9A\x97",
       "\"H\xC3\xB6he \xE2\x82\xAC \xF0\x9F\x9A\x97\""},
      {"Latin-1", "H\xF6he.txt", "\"H" + replacement + "he.txt\""},
      {"a lone continuation byte", "a\x80z", "\"a" + replacement + "z\""},
      {"a sequence cut short", "a\xE2\x82", "\"a" + replacement + replacement + "\""},
      {"an overlong form", "\xC0\xAF", "\"" + replacement + replacement + "\""},
      {"a surrogate", "\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       "\"" + replacement + replacement + replacement + replacement + "\""},
      {"0xFF", "\xFF", "\"" + replacement + "\""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = recordWithPath(c.path);
    EXPECT_NE(json.find("\"path\": " + c.json + ","), std::string::npos) << json.substr(0, 400);
  }
}

}  // namespace
