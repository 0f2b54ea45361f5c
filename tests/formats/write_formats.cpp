// Splices a track pair in-process and writes the chosen output formats with
// writeOutputFiles, for the read-back tests of tests/formats; also writes
// "NAME.reference.txt": the merged rows (time, lat, lon, height, att1, att2,
// heading, flag) with printf's %.17g, a text made without the formats layer.
// With NAVSPLICE_TIME_FORMATS set, it writes no reference and prints the
// seconds of the reading and splice and of writeOutputFiles instead (a
// rough benchmark of the formats). With the time base BASE instead of
// formats ("--times BASE"), it reads the pair in that base as the program
// does and writes the reference alone.
// usage: write_formats OXTS EGI THRESHOLD TIME_CONSTANT FOLDER NAME DATE|- FORMAT...
//        write_formats OXTS EGI THRESHOLD TIME_CONSTANT FOLDER NAME - --times BASE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "navsplice/splice.hpp"

namespace {

void writeRow(std::FILE* out, double time, const navsplice::ChannelValues& values, int flag) {
  std::fprintf(out, "%.17g", time);
  for (double value : values) std::fprintf(out, " %.17g", value);
  std::fprintf(out, " %d\n", flag);
}

// The merged rows of the pair read in a time base, with the reading the
// program uses.
class ReferenceRows final : public navsplice::SpliceHooks {
 public:
  explicit ReferenceRows(std::FILE* out) : out_(out) {}
  void merged(const navsplice::MergedRows& rows, std::span<const navsplice::Gap> /*gaps*/,
              const navsplice::MergeSummary& /*summary*/) override {
    rows.forEach([&](navsplice::MergedRows::Row row) {
      writeRow(out_, rows.time(row), rows.values(row), static_cast<int>(row.flag));
    });
  }

 private:
  std::FILE* out_;
};

int referenceInBase(char** argv, const std::string& base) {
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = std::strtod(argv[3], nullptr);
  parameters.drapingTimeConstant = std::strtod(argv[4], nullptr);
  parameters.maxRecords = 0;
  const navsplice::TrackFile oxts(argv[1], navsplice::kOxtsUnit);
  const navsplice::TrackFile egi(argv[2], navsplice::kEgiUnit);
  navsplice::TrackFileRecords records(oxts, egi, navsplice::TrackReading::Strict, {},
                                      {base, base, std::nullopt});
  const std::string reference = std::string(argv[5]) + "/" + argv[6] + ".reference.txt";
  std::FILE* out = std::fopen(reference.c_str(), "w");
  if (out == nullptr) return 1;
  ReferenceRows hooks(out);
  navsplice::splice(records.oxts(), records.egi(), parameters, hooks);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr,
                 "usage: write_formats OXTS EGI THRESHOLD TIME_CONSTANT FOLDER NAME DATE|- "
                 "FORMAT...\n");
    return 2;
  }
  try {
    if (std::string(argv[8]) == "--times" && argc == 10) return referenceInBase(argv, argv[9]);
    const auto started = std::chrono::steady_clock::now();
    navsplice::SpliceParameters parameters;
    parameters.gapThreshold = std::strtod(argv[3], nullptr);
    parameters.drapingTimeConstant = std::strtod(argv[4], nullptr);
    const std::vector<double> oxts = navsplice::readOxtsFile(argv[1]);
    const std::vector<double> egi = navsplice::readEgiFile(argv[2]);
    const navsplice::SpliceResult result = navsplice::splice(oxts, egi, parameters);
    const std::string folder = argv[5];
    const std::string name = argv[6];
    navsplice::OutputSettings settings;
    const std::string date = argv[7];
    if (date != "-") {
      navsplice::CalendarDate day;
      if (std::sscanf(date.c_str(), "%d-%d-%d", &day.year, &day.month, &day.day) != 3) return 2;
      settings.date = day;
    }
    const std::vector<std::string> formats(argv + 8, argv + argc);
    const auto spliced = std::chrono::steady_clock::now();
    navsplice::writeOutputFiles(result, folder, name, formats, settings);
    if (std::getenv("NAVSPLICE_TIME_FORMATS") != nullptr) {
      const std::chrono::duration<double> splicing = spliced - started;
      const std::chrono::duration<double> writing = std::chrono::steady_clock::now() - spliced;
      std::fprintf(stderr, "read and splice %.3f s, write %.3f s\n", splicing.count(),
                   writing.count());
      return 0;
    }

    const std::string reference = folder + "/" + name + ".reference.txt";
    std::FILE* out = std::fopen(reference.c_str(), "w");
    if (out == nullptr) return 1;
    const navsplice::Track& rows = result.merged.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      writeRow(out, rows.time[i], rows.valuesAt(i), static_cast<int>(result.merged.flags[i]));
    }
    return std::fclose(out) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_formats: %s\n", error.what());
    return 1;
  }
}
