// The file name of a 72-character name field: its trailing blanks removed
// (blanks only), and the names refused as invalid: a '/' or '\' followed by
// a '/', preceded by a blank, or standing in the field's last column.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <string_view>

#include "support/show.hpp"
#include "textio/diagnostics.hpp"
#include "textio/unit_table.hpp"

namespace {

using navsplice::testsupport::printable;
using navsplice::textio::RunFailure;
using navsplice::textio::UnitTable;

constexpr std::size_t kField = 72;
// Stands in the name column for a refusal. If such a field is accepted after all, the name
// returned is compared with this text, so the case fails unless the two happen to match.
constexpr const char* kInvalid = "(invalid)";

struct NameCase {
  const char* what;
  std::string field;  // filled with blanks to 72 characters
  std::string name;   // the file name, or kInvalid
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description in place of
// the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class NameFields : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameFields, GiveTheFileNameOrTheInvalidNameDiagnostic) {
  const NameCase& c = GetParam();
  // Checked before the resize below, which would cut a longer field to 72 characters and so test
  // another name than the one in the table.
  ASSERT_LE(c.field.size(), kField);
  std::string field = c.field;
  field.resize(kField, ' ');
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  {
    // Declared in an inner block so that the table is destroyed before devNull, which it was given
    // three times, is closed.
    UnitTable units(devNull, devNull, devNull);
    try {
      // The unit number 10 comes back in the diagnostic expected below, as "unit=10".
      const std::string name = units.fileNameFor(field, 10);
      EXPECT_EQ(printable(name), printable(c.name));
    } catch (const RunFailure& failure) {
      // Also catches the refusal of a good field: the expected name then differs from the marker.
      EXPECT_EQ(std::string(kInvalid), c.name) << "refused";
      // Stops the test here on any other count, since lines[0] is read next.
      ASSERT_EQ(failure.diagnostic.lines.size(), 1u);
      EXPECT_EQ(failure.diagnostic.lines[0],
                "The value of the FILE specifier in an OPEN statement is invalid (unit=10).");
    }
  }
  ::close(devNull);
}

// Puts `last` in column `length`: 72 fills the field, while 71 leaves one blank of padding after
// it. The length must be at least 1, because length - 1 is unsigned and would wrap at 0.
std::string ofLength(std::size_t length, char last) {
  return std::string(length - 1, 'a') + last;
}

// Several cases differ in one character or column, to pin each rule's edge: "\\/" is refused but
// "/\\" is kept, and a blank before a slash is refused but a tab is not.
INSTANTIATE_TEST_SUITE_P(
    Fields, NameFields,
    ::testing::Values(
        NameCase{"trailing blanks removed", "egi.txt   ", "egi.txt"},
        NameCase{"leading blanks kept", "  egi.txt", "  egi.txt"},
        NameCase{"a trailing tab is not a blank", "egi.txt\t", "egi.txt\t"},
        NameCase{"a tab before the blanks stays", "egi.txt\t  ", "egi.txt\t"},
        NameCase{"a path with folders", "tracks/2024/egi.txt", "tracks/2024/egi.txt"},
        NameCase{"an absolute path", "/data/egi.txt", "/data/egi.txt"},
        NameCase{"a slash at the end of a shorter name", "tracks/", "tracks/"},
        NameCase{"a slash followed by a slash", "tracks//egi.txt", kInvalid},
        NameCase{"a backslash followed by a slash", "tracks\\/egi.txt", kInvalid},
        NameCase{"a slash followed by a backslash", "tracks/\\egi.txt", "tracks/\\egi.txt"},
        NameCase{"two backslashes", "tracks\\\\egi.txt", "tracks\\\\egi.txt"},
        NameCase{"a blank before a slash", "tracks /egi.txt", kInvalid},
        NameCase{"a blank before a backslash", "tracks \\egi.txt", kInvalid},
        NameCase{"a tab before a slash", "tracks\t/egi.txt", "tracks\t/egi.txt"},
        NameCase{"a blank after a slash", "tracks/ egi.txt", "tracks/ egi.txt"},
        NameCase{"a slash in column 72", ofLength(72, '/'), kInvalid},
        NameCase{"a backslash in column 72", ofLength(72, '\\'), kInvalid},
        NameCase{"a slash in column 71", ofLength(71, '/'), ofLength(71, '/')},
        NameCase{"72 characters", ofLength(72, 'z'), ofLength(72, 'z')}));

}  // namespace
