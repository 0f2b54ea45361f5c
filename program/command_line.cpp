/*
 * Turns the argument texts into one CommandLine, or raises UsageError with a one-line message.
 * parseCommandLine settles help and version first, then files each option's text in an
 * OptionValues through slotOf, and runFrom checks and converts those texts once all of them are
 * known. The small helpers each take one text and either return a usable value or throw, so a
 * CommandLine that comes back has passed every check made here. The checks that tie options
 * together, such as a date against the time formats, come last because they read fields set
 * earlier in runFrom.
 */
#include "program/command_line.hpp"

#include <algorithm>
#include <optional>

#include "textio/real_text.hpp"

#ifndef NAVSPLICE_VERSION
// A build may set the version itself. The definition must be a quoted string literal, because
// versionText() joins it to the literals beside it.
#define NAVSPLICE_VERSION "unknown"
#endif

namespace navsplice::program {
namespace {

// A plain decimal number: optional sign, digits with at most one decimal
// point, an optional exponent. No comma, no Fortran exponent letters, no
// words.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips digits from `at`; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& at) {
  // The caller's position moves with the scan, so the distance from here is the count: 0 at the
  // end of the text or in front of anything but a digit.
  const std::size_t from = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  return at - from;
}

// Walks the text once from left to right, each part moving `at` past what it accepts. "-.5e3"
// passes: a sign, no digit before the point, one after it, then an exponent with one digit.
bool isPlainDecimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skipDigits(text, at);
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while ".", "+"
  // and an empty text do not.
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent letter must be followed by a digit: "1e" and "1e+" are refused.
    if (skipDigits(text, at) == 0) return false;
  }
  // Anything left over refuses the whole text: "1,5" stops at position 1 of 3, and a trailing
  // blank fails in the same way.
  return at == text.size();
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The form is checked before the conversion, so convertReal sees nothing but signs, digits, a
// point and an exponent. A failure after that is reported as a matter of range, not of spelling.
double numberOf(std::string_view option, std::string_view text) {
  if (!isPlainDecimal(text)) {
    // Adds a hint for decimal commas such as "0,5"; it changes the message only, as the text is
    // refused either way.
    const bool comma = text.find(',') != std::string_view::npos;
    throw UsageError("navsplice: " + std::string(option) + ": " + quoted(text) +
                     " is not a plain decimal number" +
                     (comma ? " (use a decimal point, not a comma)" : ""));
  }
  double value = 0.0;
  if (textio::convertReal(text, value).status != textio::Conversion::Status::Ok) {
    throw UsageError("navsplice: " + std::string(option) + ": " + quoted(text) +
                     " is out of range");
  }
  return value;
}

// The values given to the options, as text.
struct OptionValues {
  // An empty optional means the option was not given, which differs from an option given with an
  // empty text, as in "--egi=". The check for repeated options and the defaults in runFrom both
  // rest on that difference.
  std::optional<std::string> egi, oxts, gapThreshold, timeConstant, heightColumn, outputDir;
  std::optional<std::string> formats, outputName, date;
  std::optional<std::string> maxRecords, oxtsColumns, egiColumns;
  std::optional<std::string> timeFormat, oxtsTimeFormat, egiTimeFormat, gpsWeek;
  std::optional<std::string> timeConstantSeconds;
  bool lenient = false;  // a flag: no value

  // Gives the place for an option's text, or null for a name that is unknown; names must match in
  // full, without abbreviations. The pointer leads into this object and is good only while it
  // lives. --lenient is not found here because it has no text to store. A new option with a value
  // needs a member, a line here and its use in runFrom.
  std::optional<std::string>* slotOf(std::string_view name) {
    if (name == "--egi") return &egi;
    if (name == "--oxts") return &oxts;
    if (name == "--gap-threshold") return &gapThreshold;
    if (name == "--time-constant") return &timeConstant;
    if (name == "--height-column") return &heightColumn;
    if (name == "--output-dir") return &outputDir;
    if (name == "--format") return &formats;
    if (name == "--output-name") return &outputName;
    if (name == "--date") return &date;
    if (name == "--max-records") return &maxRecords;
    if (name == "--oxts-columns") return &oxtsColumns;
    if (name == "--egi-columns") return &egiColumns;
    if (name == "--time-format") return &timeFormat;
    if (name == "--oxts-time-format") return &oxtsTimeFormat;
    if (name == "--egi-time-format") return &egiTimeFormat;
    if (name == "--gps-week") return &gpsWeek;
    if (name == "--time-constant-seconds") return &timeConstantSeconds;
    return nullptr;
  }
};

// Returns a reference into the optional, not a copy, so the OptionValues must outlive its use.
const std::string& required(const std::optional<std::string>& value, std::string_view option) {
  if (!value) throw UsageError("navsplice: missing option " + std::string(option));
  return *value;
}

// "--egi=" counts as given and passes required(), so the empty name has to be refused separately.
const std::string& fileNameOf(const std::optional<std::string>& value, std::string_view option) {
  const std::string& name = required(value, option);
  if (name.empty()) throw UsageError("navsplice: " + std::string(option) + ": an empty file name");
  return name;
}

// The formats of a comma-separated list, each known, none twice.
std::vector<std::string> formatsOf(std::string_view list) {
  std::vector<std::string> formats;
  std::size_t from = 0;
  // Each turn takes the name up to the next comma, or the rest of the list. For "coo,csv" the
  // first comma is at 3, giving "coo"; the next turn starts at 4, finds no comma, takes "csv" and
  // returns.
  for (;;) {
    const std::size_t comma = list.find(',', from);
    // After a trailing comma `from` equals the list's length; substr then gives an empty name to
    // look up and does not throw.
    const std::string name(list.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (findOutputFormat(name) == nullptr) {
      std::string known;
      for (const OutputFormat& format : outputFormats()) {
        if (format.name == "gaps") continue;  // always written
        known += (known.empty() ? "" : ", ") + std::string(format.name);
      }
      throw UsageError("navsplice: --format: unknown format " + quoted(name) + " (known: " +
                       known + ")");
    }
    // A repeated name is dropped without an error and the first place counts: "csv,coo,csv" gives
    // csv, coo.
    if (std::find(formats.begin(), formats.end(), name) == formats.end()) formats.push_back(name);
    if (comma == std::string_view::npos) return formats;
    from = comma + 1;
  }
}

// The name has suffixes added and is put behind the output folder, so it must be one plain path
// component. A slash would lead into another folder, and a null character would end the path early
// where it is passed on as a C string.
std::string outputNameOf(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw UsageError("navsplice: --output-name: " + quoted(name) +
                     " is not a file name (no folder: use --output-dir)");
  }
  return name;
}

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, as it indexes the table directly.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

CalendarDate dateOf(std::string_view text) {
  // A character that is not a digit gives -1, which the lower bounds of 1 below refuse, so bad
  // digits need no check of their own. The caller must keep the range inside the text.
  const auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (!isDigit(text[i])) return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  // The exact length comes first: it makes the fixed positions below valid to read. Months and
  // days therefore need their leading zero, as in 2024-03-01.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const CalendarDate date{digits(0, 4), digits(5, 2), digits(8, 2)};
    // The month's range is tested before daysInMonth is called, which relies on it. 2024-02-29
    // passes, 2023-02-29 fails against 28, and the year 0000 is refused.
    if (date.year >= 1 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
        date.day <= daysInMonth(date.year, date.month)) {
      return date;
    }
  }
  throw UsageError("navsplice: --date: " + quoted(text) + " is not a day as YYYY-MM-DD");
}

// A name of a time format.
std::string timeFormatOf(std::string_view option, const std::string& name) {
  if (name != "hours" && name != "seconds-of-day" && name != "gps-week-seconds" &&
      name != "unix" && name != "iso8601") {
    throw UsageError("navsplice: " + std::string(option) + ": unknown time format " +
                     quoted(name) +
                     " (known: hours, seconds-of-day, gps-week-seconds, unix, iso8601)");
  }
  return name;
}

// A count: decimal digits only, within a size_t.
std::size_t countOf(std::string_view option, std::string_view text) {
  std::size_t value = 0;
  // At most 19 digits are taken, leading zeros included. The largest such number,
  // 9999999999999999999, is below 2^64, so the sum below cannot wrap in a 64-bit size_t.
  bool ok = !text.empty() && text.size() <= 19;
  for (char c : text) ok = ok && isDigit(c);
  if (ok) {
    for (char c : text) value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!ok) {
    throw UsageError("navsplice: " + std::string(option) + ": " + quoted(text) +
                     " is not a count of records (0: no limit)");
  }
  return value;
}

// Bundles the three fields that decide whether the times carry their own day. They must be set
// before this is called.
TrackTimes trackTimesOf(const CommandLine& line) {
  return {line.oxtsTimeFormat, line.egiTimeFormat, line.gpsWeek};
}

// What gives the day the times count from, where the OXTS times do not.
std::string whatGivesTheDay(const CommandLine& line) {
  // The result ends a sentence begun in runFrom, such as "--format kml needs ...", so it starts in
  // lower case and has no full stop.
  if (line.oxtsTimeFormat == "gps-week-seconds") {
    return "the GPS week of the week seconds: give --gps-week N";
  }
  if (line.oxtsTimeFormat == "seconds-of-day") {
    return "the day of the seconds of the day: give --date YYYY-MM-DD";
  }
  return "the day the hours count from: give --date YYYY-MM-DD";
}

// The day comes from one place: --date only where the OXTS times do not
// give it (hours, seconds of the day). GPS week seconds take it from the
// week, which also gives the leap seconds of that time.
void refuseDateAgainstTheTimes(const CommandLine& line) {
  if (!line.date) return;
  // This test comes first: week seconds reach the next one only when no day was found for them,
  // which is why that message asks for --gps-week.
  if (timesGiveTheDay(trackTimesOf(line))) {
    throw UsageError("navsplice: --date: the OXTS times (" + line.oxtsTimeFormat +
                     (line.gpsWeek ? " with --gps-week" : "") +
                     ") give the day; leave --date out");
  }
  if (line.oxtsTimeFormat == "gps-week-seconds") {
    throw UsageError(
        "navsplice: --date: GPS week seconds take the day from their week: give --gps-week N "
        "instead");
  }
}

// The other fields keep their defaults, and the remaining arguments are not checked at all.
CommandLine actionOnly(CommandLine::Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

// Works from the collected texts, so neither the result nor the first error reported here depends
// on the order of the options. The order of the steps matters: time formats and week are set
// before the checks of the date, and all of these before the check of the formats.
CommandLine runFrom(const OptionValues& v) {
  CommandLine line;
  line.action = CommandLine::Action::Run;
  line.control.egiPath = fileNameOf(v.egi, "--egi");
  line.control.oxtsPath = fileNameOf(v.oxts, "--oxts");
  line.control.gapThreshold = numberOf("--gap-threshold", required(v.gapThreshold, "--gap-threshold"));
  // One of the two time constants is required. When both are missing, the message names
  // --time-constant.
  if (v.timeConstantSeconds) {
    if (v.timeConstant) {
      throw UsageError("navsplice: give --time-constant or --time-constant-seconds, not both");
    }
    line.timeConstantSeconds = numberOf("--time-constant-seconds", *v.timeConstantSeconds);
    // The number goes into the control input as well; that timeConstantSeconds is set is what
    // marks it as seconds and not samples.
    line.control.drapingTimeConstant = *line.timeConstantSeconds;
  } else {
    line.control.drapingTimeConstant =
        numberOf("--time-constant", required(v.timeConstant, "--time-constant"));
  }
  // Compared as text, not as a number, so "4.0" and "04" are refused.
  const std::string height = v.heightColumn.value_or("4");
  if (height != "4" && height != "8") {
    throw UsageError("navsplice: --height-column: " + quoted(height) + " is neither 4 nor 8");
  }
  // The selector is a switch, not a column number: 1 makes heightColumn() return the fourth
  // column, 0 the eighth.
  line.control.heightSelector = height == "4" ? 1 : 0;
  line.outputDir = v.outputDir.value_or("");
  // Without --format the list keeps its default, coo.
  if (v.formats) line.formats = formatsOf(*v.formats);
  if (v.outputName) line.outputName = outputNameOf(*v.outputName);
  if (v.date) line.date = dateOf(*v.date);
  line.lenient = v.lenient;
  if (v.maxRecords) line.maxRecords = countOf("--max-records", *v.maxRecords);
  line.oxtsColumns = v.oxtsColumns.value_or("");
  line.egiColumns = v.egiColumns.value_or("");
  // The common format is the fallback for each track, and a track's own option wins:
  // "--time-format unix --egi-time-format hours" gives unix for OXTS and hours for EGI. It is
  // checked even when both tracks have their own.
  const std::string both = timeFormatOf("--time-format", v.timeFormat.value_or("hours"));
  line.oxtsTimeFormat = timeFormatOf("--oxts-time-format", v.oxtsTimeFormat.value_or(both));
  line.egiTimeFormat = timeFormatOf("--egi-time-format", v.egiTimeFormat.value_or(both));
  if (v.gpsWeek) {
    const std::size_t week = countOf("--gps-week", *v.gpsWeek);
    // countOf lets through up to 19 digits, so the bound must come before the cast; 100000 fits a
    // long of 32 bits too.
    if (week > 100000) throw UsageError("navsplice: --gps-week: '" + *v.gpsWeek + "' is no GPS week");
    line.gpsWeek = static_cast<long>(week);
  }
  // Judges both formats and the week together, so it has to wait until all three are settled.
  if (const auto problem =
          timeBasesProblem({line.oxtsTimeFormat, line.egiTimeFormat, line.gpsWeek})) {
    throw UsageError("navsplice: " + *problem);
  }
  refuseDateAgainstTheTimes(line);
  // The lookup is used without a null test because formatsOf has refused unknown names. The
  // default "coo" does not pass through there, so it must stay a known format.
  for (const std::string& name : line.formats) {
    if (findOutputFormat(name)->needsDate && !line.date &&
        !timesGiveTheDay(trackTimesOf(line))) {
      throw UsageError("navsplice: --format " + name + " needs " + whatGivesTheDay(line));
    }
  }
  return line;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  // A default CommandLine asks for the control input from standard input.
  if (arguments.empty()) return {};
  // Help wins over everything else, wherever it stands and even beside faulty options. The scan
  // does not tell options from values, so a value spelled "-h" also asks for help.
  for (std::string_view a : arguments) {
    if (a == "-h" || a == "--help") return actionOnly(CommandLine::Action::Help);
  }
  // A second pass, so that "--version --help" still shows the help.
  for (std::string_view a : arguments) {
    if (a == "--version") return actionOnly(CommandLine::Action::Version);
  }
  OptionValues values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // The flag is handled before the lookup, since everything below expects a value and would take
    // the next argument for it.
    if (argument == "--lenient") {
      if (values.lenient) throw UsageError("navsplice: option --lenient given twice");
      values.lenient = true;
      continue;
    }
    // Caught here so that the message says what is wrong; the lookup below would call it an
    // unrecognized option.
    if (argument.starts_with("--lenient=")) {
      throw UsageError("navsplice: option --lenient takes no value");
    }
    // Values are consumed together with their option further down, so a word without a dash at
    // this point belongs to no option.
    if (!argument.starts_with("-")) {
      throw UsageError("navsplice: unexpected argument " + quoted(argument));
    }
    // Only the first '=' splits, so "--oxts-columns=time=T,lat=L" gives the value "time=T,lat=L".
    // Without one, substr(0, npos) is the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string>* slot = values.slotOf(name);
    if (slot == nullptr) throw UsageError("navsplice: unrecognized option " + quoted(name));
    if (slot->has_value()) throw UsageError("navsplice: option " + std::string(name) + " given twice");
    // With '=' the value is whatever follows, even nothing. Otherwise the next argument is taken
    // as it stands and skipped by the loop, also when it starts with a dash, which lets
    // "--time-constant -2" work.
    if (equals != std::string_view::npos) {
      *slot = std::string(argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      *slot = std::string(arguments[++i]);
    } else {
      throw UsageError("navsplice: option " + std::string(name) + " needs a value");
    }
  }
  return runFrom(values);
}

// The literals are joined into one text, so each must bring its own line end. Option names,
// defaults and limits are repeated here by hand: a change in slotOf, runFrom or the defaults of
// CommandLine needs the same change in this text.
std::string usageText() {
  return "Usage: navsplice --egi FILE --oxts FILE --gap-threshold SECONDS --time-constant SAMPLES\n"
         "                 (or --time-constant-seconds S)\n"
         "                 [--height-column 4|8] [--output-dir DIR] [--format LIST]\n"
         "                 [--output-name NAME] [--date YYYY-MM-DD] [--lenient]\n"
         "                 [--max-records N] [--oxts-columns LIST] [--egi-columns LIST]\n"
         "                 [--time-format F] [--oxts-time-format F] [--egi-time-format F]\n"
         "                 [--gps-week N]\n"
         "       navsplice < CONTROL_INPUT\n"
         "\n"
         "Fills the gaps of a reference track (EGI) with the samples of a dense inertial\n"
         "track (OXTS), draped onto the reference: inside every EGI gap longer than the\n"
         "threshold, each OXTS sample minus the smoothed OXTS-minus-EGI difference.\n"
         "\n"
         "Options:\n"
         "  --egi FILE                the EGI track: records of 8 numbers (time in hours,\n"
         "                            lat, lon, height A, att1, att2, heading, height B)\n"
         "  --oxts FILE               the OXTS track: records of 7 numbers (time in hours,\n"
         "                            lat, lon, height, att1, att2, heading)\n"
         "  --gap-threshold SECONDS   an EGI spacing longer than this is filled\n"
         "  --time-constant SAMPLES   smoothing time constant, counted in EGI samples;\n"
         "                            0 or less: no smoothing\n"
         "  --height-column 4|8       the EGI column that holds the height (default 4)\n"
         "  --output-dir DIR          where the output files go (default: here)\n"
         "  --format LIST             output formats, comma-separated (default coo):\n"
         "                            coo (NAME.coo, NAME.dif), csv (NAME.csv,\n"
         "                            NAME.differences.csv), geojson, kml, gpx\n"
         "  --output-name NAME        the output files' name before the suffix\n"
         "                            (default navsplice)\n"
         "  --date YYYY-MM-DD         the day the times count from (UTC), for times in\n"
         "                            hours or seconds of the day (Unix times and GPS\n"
         "                            week seconds with --gps-week give the day);\n"
         "                            kml and gpx need the day, csv, geojson and the\n"
         "                            gap report then add UTC times\n"
         "  --oxts-columns LIST       for a track file that is CSV with a header row\n"
         "  --egi-columns LIST        (comma, semicolon or tab separated): its columns,\n"
         "                            as time=NAME,lat=NAME,... (names or numbers\n"
         "                            from 1; roll, pitch, heading may be =none, read\n"
         "                            as 0); others are found by their usual names\n"
         "  --time-constant-seconds S the smoothing time constant in seconds, turned\n"
         "                            into EGI samples with the median matched EGI\n"
         "                            spacing (instead of --time-constant)\n"
         "  --time-format F           what the times count: hours (default),\n"
         "                            seconds-of-day (UTC), gps-week-seconds, unix,\n"
         "                            iso8601 (2024-03-01T16:30:00.014Z, or with\n"
         "                            +hh:mm, or a space for the T); other than hours,\n"
         "                            both tracks go on one time line in hours from\n"
         "                            00:00 UTC of the first OXTS record's day, across\n"
         "                            midnight and week rollovers; csv, geojson and\n"
         "                            the gap report add the times in each base\n"
         "                            (unix_time, gps_week_seconds, seconds_of_day)\n"
         "  --oxts-time-format F      the same for one track\n"
         "  --egi-time-format F\n"
         "  --gps-week N              the GPS week of the first week seconds (for the\n"
         "                            leap seconds and beside Unix or ISO 8601 times)\n"
         "  --max-records N           the most records of each track (default 0: no\n"
         "                            limit but memory)\n"
         "  --lenient                 read the track files as the standard-input form\n"
         "                            does (records may span lines, doubtful values\n"
         "                            only warned about) instead of strictly\n"
         "  -h, --help                show this help and exit\n"
         "  --version                 show the version and exit\n"
         "\n"
         "Without arguments the control input is read from standard input: the EGI\n"
         "path, the OXTS path, then \"0 0 T|F GAP_THRESHOLD TIME_CONSTANT\".\n"
         "\n"
         "Files written: NAME.coo (the merged track, flag 0 for EGI records and 1 for\n"
         "draped OXTS samples) and NAME.dif (the OXTS-minus-EGI differences at the\n"
         "matched EGI times), the files of the other formats asked for, NAME.gaps.csv\n"
         "(the filled gaps, corrections in metres) and NAME.run.json (a record of\n"
         "the run); each replaces the former file only when the run succeeds. A\n"
         "report on standard output.\n"
         "\n"
         "Track files are read strictly unless --lenient is given: one record a line\n"
         "(blank lines skipped), every value a finite number, times in hours from 0 to\n"
         "below 100, EGI times never decreasing; a fault ends the run with a line\n"
         "\"navsplice: FILE:LINE: what is wrong\" before any output file is replaced.\n"
         "\n"
         "Exit status: 0 normal end; 1 a stop with a text (too many or too few points,\n"
         "a time inversion); 2 unusable arguments, an output that is an input, or one\n"
         "file as both tracks;\n"
         "3 a track file that fails the strict reading; 4, 8, 12 a diagnostic\n"
         "(warning, error, serious) on standard error.\n";
}

std::string versionText() { return "navsplice " NAVSPLICE_VERSION "\n"; }
std::string versionNumber() { return NAVSPLICE_VERSION; }

// An empty folder must give the bare name, since a slash in front would point to the root folder.
// "out" and "out/" both give "out/navsplice.coo".
std::string outputPath(const std::string& outputDir, std::string_view fileName) {
  if (outputDir.empty()) return std::string(fileName);
  return outputDir + (outputDir.ends_with('/') ? "" : "/") + std::string(fileName);
}

}  // namespace navsplice::program
