#pragma once
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "navsplice/formats.hpp"
#include "program/control_input.hpp"

namespace navsplice::program {

// What the arguments ask for.
struct CommandLine {
  enum class Action {
    ReadControlInput,  // no argument: the control input comes from standard input
    Run,               // the control input comes from the options below
    Help,
    Version,
  };
  Action action = Action::ReadControlInput;
  // For Run: the paths, the height selector, the threshold and the time
  // constant; the spare values stay 0.
  ControlInput control;
  std::string outputDir;  // where the output files go; empty: the working directory
  // For Run: the output formats in the order given (no repeats), the name
  // the output files start with, and the day the times count from (where
  // the time base does not give it).
  std::vector<std::string> formats{"coo"};
  std::string outputName = "navsplice";
  std::optional<CalendarDate> date;
  // For Run: read the track files as the standard-input form does (records
  // may span lines, doubtful values only warned about) instead of strictly.
  bool lenient = false;
  // For Run: the most records of each track, 0 for no limit but memory.
  std::size_t maxRecords = 0;
  // For Run: the columns of track files that are CSV with a header
  // (--oxts-columns, --egi-columns), empty for the usual names.
  std::string oxtsColumns;
  std::string egiColumns;
  // For Run: what the tracks' times count (--time-format, or per track
  // --oxts-time-format / --egi-time-format), and --gps-week.
  std::string oxtsTimeFormat = "hours";
  std::string egiTimeFormat = "hours";
  std::optional<long> gpsWeek;
  // For Run: --time-constant-seconds (then also in control.drapingTimeConstant
  // for the echo, which says seconds).
  std::optional<double> timeConstantSeconds;
};

// Arguments that cannot be taken; what() is the one-line message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program name). Options take their value
// as the next argument or after '=' ("--egi=FILE"). Numbers must be plain
// decimal numbers ("0.5", "-2", "1e3"), read as the control input reads
// them. Raises UsageError for an unknown option, a missing or repeated
// value, a value that is not a plain decimal number, a height column other
// than 4 or 8, a required option left out, an unknown output format, an
// output name that is not a plain file name, a date that is not a day of the
// calendar as YYYY-MM-DD, --date where the OXTS time base gives the day or
// takes it from --gps-week, or a format that needs the day when neither
// --date nor the OXTS time base gives it.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The text of --help, and the one line of --version.
std::string usageText();
std::string versionText();
std::string versionNumber();

// The line that follows a usage error.
inline constexpr std::string_view kUsageHint = "Try 'navsplice --help' for more information.";

// The path of an output file in the output folder.
std::string outputPath(const std::string& outputDir, std::string_view fileName);

}  // namespace navsplice::program
