// Tests of the fields of a CSV row as RFC 4180 reads them: a table of rows
// with their fields or the reason they cannot be read, and random fields
// written as RFC 4180 says (quoted where they must be, quotes doubled) read
// back as they were.
#include "formats/header_csv.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using navsplice::formats::splitCsvRow;

struct RowCase {
  const char* name;
  std::string row;
  char separator;
  std::vector<std::string> fields;  // when the row is read
  std::string problem;              // when it is not
};

std::vector<std::string> fieldsOf(std::string row, char separator, std::string& problem) {
  std::vector<std::string_view> views;
  const std::optional<std::string> found = splitCsvRow(row, separator, views);
  problem = found.value_or("");
  return {views.begin(), views.end()};
}

TEST(CsvFields, AreReadAsRfc4180Says) {
  const std::string unterminated =
      "a quoted field that does not end on its line (a line break inside quotes is not read)";
  const std::vector<RowCase> cases{
      {"plain", "12.5,47,8", ',', {"12.5", "47", "8"}, ""},
      {"blanks around fields and a CR at the end", " 12.5 ,\t47 , 8\r", ',', {"12.5", "47", "8"}, ""},
      {"empty fields", ",,", ',', {"", "", ""}, ""},
      {"an empty row", "", ',', {""}, ""},
      {"quoted names", "\"time\",\"lat\",\"lon\"", ',', {"time", "lat", "lon"}, ""},
      {"the separator inside quotes", "\"a,b\",12.5", ',', {"a,b", "12.5"}, ""},
      {"another separator inside quotes", "\"a;b\";\"c,d\"", ';', {"a;b", "c,d"}, ""},
      {"a tab inside quotes", "\"a\tb\"\t1", '\t', {"a\tb", "1"}, ""},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"", ',', {"say \"hi\"", "\""}, ""},
      {"an empty quoted field", "\"\",1", ',', {"", "1"}, ""},
      {"blanks inside quotes are kept", "\" a \" , b", ',', {" a ", "b"}, ""},
      {"a quoted last field with a CR", "1,\"x\"\r", ',', {"1", "x"}, ""},
      {"a quote inside an unquoted field", "12\"5,1", ',', {"12\"5", "1"}, ""},
      {"tabs separate, blanks are dropped", " a \t b ", '\t', {"a", "b"}, ""},
      {"a quote that does not end", "1,\"abc", ',', {}, unterminated},
      {"a doubled quote at the end", "1,\"abc\"\"", ',', {}, unterminated},
      {"text after the closing quote", "1,\"ab\"c,2", ',', {}, "text after the closing quote of field 2"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const std::vector<std::string> fields = fieldsOf(c.row, c.separator, problem);
    EXPECT_EQ(c.problem, problem);
    if (c.problem.empty()) {
      EXPECT_EQ(c.fields, fields);
    }
  }
}

// A field as RFC 4180 writes it: in quotes, quotes doubled, when it holds
// the separator, a quote, a line end or blanks at its ends; sometimes in
// quotes anyway.
std::string written(const std::string& field, char separator, bool quoteAnyway) {
  const bool must = field.find_first_of(std::string("\"\r") + separator) != std::string::npos ||
                    (!field.empty() && (field.front() == ' ' || field.back() == ' ' ||
                                        field.front() == '\t' || field.back() == '\t'));
  if (!must && !quoteAnyway) return field;
  std::string text = "\"";
  for (char c : field) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

TEST(CsvFields, RandomFieldsWrittenAsRfc4180ReadBackAsTheyWere) {
  std::mt19937_64 random(4180);
  const std::string alphabet = "ab1.-e \t\",;\r";
  for (int round = 0; round < 20000; ++round) {
    const char separator = ",;\t"[random() % 3];
    std::vector<std::string> fields(1 + random() % 6);
    std::string row;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      for (std::size_t n = random() % 7; n > 0; --n) fields[k] += alphabet[random() % alphabet.size()];
      if (k > 0) row += separator;
      row += written(fields[k], separator, random() % 4 == 0);
    }
    SCOPED_TRACE("row [" + row + "]");
    std::string problem;
    EXPECT_EQ(fields, fieldsOf(row, separator, problem));
    EXPECT_EQ("", problem);
  }
}

}  // namespace
