#include "program/run_files.hpp"

#include <sys/stat.h>

namespace navsplice::program {

void connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                     const ControlInput& control) {
  if (commandLine.action == CommandLine::Action::ReadControlInput) {
    units.connectExistingFile(kOxtsUnit, control.oxtsPath);
    units.connectExistingFile(kEgiUnit, control.egiPath);
  } else {
    units.connectExistingPath(kOxtsUnit, control.oxtsPath);
    units.connectExistingPath(kEgiUnit, control.egiPath);
  }
  units.connectOutputFile(kMergedUnit, outputPath(commandLine.outputDir, kMergedFileName));
  units.connectOutputFile(kDifferenceUnit,
                          outputPath(commandLine.outputDir, kDifferenceFileName));
}

std::size_t expectedRecords(const std::string& path, std::size_t minimumRecordBytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::size_t>(status.st_size) / minimumRecordBytes + 1;
}

}  // namespace navsplice::program
