// Splices a track pair in-process and writes the chosen output formats with
// writeOutputFiles, for the read-back tests of tests/formats; also writes
// "NAME.reference.txt": the merged rows (time, lat, lon, height, att1, att2,
// heading, flag) with printf's %.17g, a text made without the formats layer.
// With NAVSPLICE_TIME_FORMATS set, it writes no reference and prints the
// seconds of the reading and splice and of writeOutputFiles instead (a
// rough benchmark of the formats).
// usage: write_formats OXTS EGI THRESHOLD TIME_CONSTANT FOLDER NAME DATE|- FORMAT...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "navsplice/splice.hpp"

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr,
                 "usage: write_formats OXTS EGI THRESHOLD TIME_CONSTANT FOLDER NAME DATE|- "
                 "FORMAT...\n");
    return 2;
  }
  try {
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
      std::fprintf(out, "%.17g", rows.time[i]);
      for (const std::vector<double>& column : rows.channels) std::fprintf(out, " %.17g", column[i]);
      std::fprintf(out, " %d\n", static_cast<int>(result.merged.flags[i]));
    }
    return std::fclose(out) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_formats: %s\n", error.what());
    return 1;
  }
}
