// Tests of the --lenient warnings before the run: they read the files the
// run opened (through their descriptors, not their names), and the
// seconds warning is for times in hours only.
#include "program/warnings.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_files.hpp"

namespace {

using navsplice::TrackFile;
using navsplice::program::warningsBeforeRun;

const char* const kSecondsWarning =
    "navsplice: warning: %s line 1: time 43200 is 100 or more, which the time field cannot "
    "show: times must be hours (are they seconds?)";

std::string secondsWarning(const std::string& path) {
  char text[400];
  std::snprintf(text, sizeof text, kSecondsWarning, path.c_str());
  return text;
}

TEST(WarningsBeforeRun, ReadTheFilesAsTheRunOpenedThemWhateverHappensToTheirNames) {
  navsplice::testsupport::ScratchDir scratch;
  const std::string oxtsPath = scratch.writeFile("43200 1 2 3 4 5 6\n43201 1 2 3 4 5 6\n");
  const std::string egiPath = scratch.writeFile("12 1 2 3 4 5 6 7\n12.1 1 2 3 4 5 6 7\n");
  const TrackFile oxts(oxtsPath, navsplice::kOxtsUnit);
  const TrackFile egi(egiPath, navsplice::kEgiUnit);
  // A sound file put in place under the OXTS file's name after the run
  // opened it: the warnings are about what the run reads.
  const std::string sound = scratch.writeFile("12 1 2 3 4 5 6\n12.1 1 2 3 4 5 6\n");
  ASSERT_EQ(0, std::rename(sound.c_str(), oxtsPath.c_str()));
  EXPECT_EQ(std::vector<std::string>{secondsWarning(oxtsPath)},
            warningsBeforeRun(oxts, egi, {}));
  EXPECT_TRUE(warningsBeforeRun(TrackFile(oxtsPath, navsplice::kOxtsUnit), egi, {}).empty());
}

TEST(WarningsBeforeRun, TheSecondsWarningIsForTimesInHoursOnly) {
  navsplice::testsupport::ScratchDir scratch;
  const std::string oxtsPath = scratch.writeFile("\n43200 1 2 3 4 5 6\n");
  const std::string egiPath = scratch.writeFile("43200 1 2 3 4 5 6 7\n");
  const TrackFile oxts(oxtsPath, navsplice::kOxtsUnit);
  const TrackFile egi(egiPath, navsplice::kEgiUnit);
  EXPECT_EQ(2u, warningsBeforeRun(oxts, egi, {}).size());
  EXPECT_TRUE(warningsBeforeRun(oxts, egi, {"seconds-of-day", "seconds-of-day", std::nullopt}).empty());
  EXPECT_EQ(std::vector<std::string>{secondsWarning(egiPath)},
            warningsBeforeRun(oxts, egi, {"seconds-of-day", "hours", std::nullopt}));
}

}  // namespace
