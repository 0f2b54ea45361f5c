#pragma once
#include <cstddef>
#include <string>

#include "drape/track_files.hpp"
#include "program/command_line.hpp"
#include "program/control_input.hpp"
#include "textio/unit_table.hpp"

namespace navsplice::program {

// The files of a run and their unit numbers (named in diagnostics).
inline constexpr int kOxtsUnit = drape::kOxtsUnit;
inline constexpr int kEgiUnit = drape::kEgiUnit;
inline constexpr int kMergedUnit = 20;
inline constexpr int kDifferenceUnit = 21;
inline constexpr const char* kMergedFileName = "navsplice.coo";
inline constexpr const char* kDifferenceFileName = "navsplice.dif";

// Connects the OXTS file, the EGI file, "navsplice.coo" and "navsplice.dif",
// in this order; a failed connection ends the run before the later ones.
// Paths read from standard input are name fields; paths given as arguments
// are taken as they are, and the output files go to the output folder.
void connectRunFiles(textio::UnitTable& units, const CommandLine& commandLine,
                     const ControlInput& control);

// How many records to make room for at once, for a track file of this name:
// as many as the file can hold at `minimumRecordBytes` each. Only a hint:
// storage still grows if the guess is short.
std::size_t expectedRecords(const std::string& path, std::size_t minimumRecordBytes);

}  // namespace navsplice::program
