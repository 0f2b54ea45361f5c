#pragma once
#include <string_view>

#include "navsplice/splice.hpp"
#include "textio/output_units.hpp"

namespace navsplice::program {

// An empty line, then the heading of a phase ("- Reading OXTS data").
void printPhaseHeading(textio::StandardOutputUnit& out, std::string_view heading);

// The two lines of the OXTS report; with no sample, only the count.
void printOxtsReport(textio::StandardOutputUnit& out, const SpacingReport& report);

// The two lines of the EGI report.
void printEgiReport(textio::StandardOutputUnit& out, const SpacingReport& report);

// An empty line and the two lines of the final summary.
void printSummary(textio::StandardOutputUnit& out, const MergeSummary& summary);

// The time that runs backwards, as a list line of its own.
void printInversionTime(textio::StandardOutputUnit& out, double time);

}  // namespace navsplice::program
