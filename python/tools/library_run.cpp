// library_run OXTS EGI GAP TIME_CONSTANT HEIGHT_COLUMN PREFIX [REPEATS]
//
// Reads two track files and splices them with the C++ library, then writes
// the result's tables as raw native doubles, row after row:
//   PREFIX.merged    time, six channels, flag (as a double)
//   PREFIX.raw       time, six raw differences
//   PREFIX.smoothed  time, six smoothed differences
//   PREFIX.gaps      start, end, seconds, draped samples (as a double)
//   PREFIX.summary   one text line: EGI records written, draped samples,
//                    gap percentage (%.17g)
// With REPEATS > 0 it also splices the same arrays REPEATS more times and
// prints the median and the minimum seconds of one splice (with the release
// of its result), for comparing
// the cost of the Python module with the library's.
// Status 0 when done, 1 when the library raised (its text on standard
// error), 2 on bad usage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <navsplice/splice.hpp>

namespace {

bool writeDoubles(const std::string& path, const std::vector<double>& values) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(values.data(), sizeof(double), values.size(), file) ==
                       values.size();
  return std::fclose(file) == 0 && written;
}

std::vector<double> rowsOf(const navsplice::Track& track, const std::vector<navsplice::RowFlag>* flags) {
  std::vector<double> out;
  for (std::size_t i = 0; i < track.size(); ++i) {
    out.push_back(track.time[i]);
    for (double v : track.valuesAt(i)) out.push_back(v);
    if (flags != nullptr) out.push_back(static_cast<double>((*flags)[i]));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: library_run OXTS EGI GAP TIME_CONSTANT HEIGHT_COLUMN PREFIX [REPEATS]\n");
    return 2;
  }
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = std::strtod(argv[3], nullptr);
  parameters.drapingTimeConstant = std::strtod(argv[4], nullptr);
  parameters.heightColumn = std::string(argv[5]) == "8" ? navsplice::HeightColumn::Eighth
                                                        : navsplice::HeightColumn::Fourth;
  const std::string prefix = argv[6];
  const long repeats = argc == 8 ? std::strtol(argv[7], nullptr, 10) : 0;
  try {
    const std::vector<double> oxts = navsplice::readOxtsFile(argv[1]);
    const std::vector<double> egi = navsplice::readEgiFile(argv[2]);
    const navsplice::SpliceResult result = navsplice::splice(oxts, egi, parameters);
    std::vector<double> gaps;
    for (const navsplice::Gap& gap : result.gaps) {
      gaps.insert(gaps.end(), {gap.start, gap.end, gap.seconds,
                               static_cast<double>(gap.drapedSamples)});
    }
    if (!writeDoubles(prefix + ".merged", rowsOf(result.merged.rows, &result.merged.flags)) ||
        !writeDoubles(prefix + ".raw", rowsOf(result.rawDifferences, nullptr)) ||
        !writeDoubles(prefix + ".smoothed", rowsOf(result.smoothedDifferences, nullptr)) ||
        !writeDoubles(prefix + ".gaps", gaps)) {
      std::perror("library_run: writing the tables");
      return 2;
    }
    std::FILE* summary = std::fopen((prefix + ".summary").c_str(), "w");
    if (summary == nullptr) return 2;
    std::fprintf(summary, "%d %d %.17g\n", result.summary.egiRecordsWritten,
                 result.summary.drapedSamples, result.summary.gapPercentage);
    std::fclose(summary);

    if (repeats > 0) {
      std::vector<double> seconds;
      for (long r = 0; r < repeats; ++r) {
        // A call and the release of its result, as a caller pays for them.
        const auto start = std::chrono::steady_clock::now();
        std::size_t rows = 0;
        {
          const navsplice::SpliceResult again = navsplice::splice(oxts, egi, parameters);
          rows = again.merged.rows.size();
        }
        const auto stop = std::chrono::steady_clock::now();
        if (rows != result.merged.rows.size()) return 1;
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
      }
      std::sort(seconds.begin(), seconds.end());
      std::printf("median %.6f min %.6f\n", seconds[seconds.size() / 2], seconds.front());
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
