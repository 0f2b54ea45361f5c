// splice_example OXTS_FILE EGI_FILE: splices the two tracks with the control
// values of the bundled example (gap threshold 0.5 s, time constant 100,
// height of EGI column 4) and writes the merged rows, as the program writes
// them to "navsplice.coo", to standard output.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <navsplice/splice.hpp>

namespace {

void writeMergedTrack(const navsplice::MergedTrack& merged) {
  for (std::size_t i = 0; i < merged.rows.size(); ++i) {
    const std::string line =
        navsplice::mergedLine(merged.rows.time[i], merged.rows.valuesAt(i), merged.flags[i]);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: splice_example OXTS_FILE EGI_FILE\n");
    return 2;
  }
  try {
    const std::vector<double> oxts = navsplice::readOxtsFile(argv[1]);
    const std::vector<double> egi = navsplice::readEgiFile(argv[2]);
    navsplice::SpliceParameters parameters;
    parameters.gapThreshold = 0.5;
    parameters.drapingTimeConstant = 100.0;
    parameters.heightColumn = navsplice::HeightColumn::Fourth;
    const navsplice::SpliceResult result = navsplice::splice(oxts, egi, parameters);
    writeMergedTrack(result.merged);
    if (std::fflush(stdout) != 0) {
      std::perror("splice_example: standard output");
      return 1;
    }
    return 0;
  } catch (const navsplice::TrackFileError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.status();
  } catch (const std::exception& error) {
    // A SpliceStop (one of the merge's own checks), an EGI track without
    // records, or a lack of memory.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
