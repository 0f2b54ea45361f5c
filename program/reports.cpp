/*
 * Prints the report lines by passing the fields of a report or summary to a fixed layout, or by
 * writing plain list lines. Values are matched to the layout's fields by position, so a layout and
 * the list given to it must change together.
 */
#include "program/reports.hpp"

#include "program/report_layouts.hpp"
#include "textio/list_output.hpp"

namespace navsplice::program {

void printPhaseHeading(textio::StandardOutputUnit& out, std::string_view heading) {
  // A list without items gives the empty line.
  textio::writeListLine(out, {});
  textio::writeListLine(out, {textio::ListItem(heading)});
}

void printOxtsReport(textio::StandardOutputUnit& out, const SpacingReport& report) {
  if (report.count == 0) {
    // No times exist: the report stops in front of the first of them.
    textio::writeTemplate(out, program::layouts::oxtsReport, {report.count});
    return;
  }
  // firstTime and lastTime fill the interval on the first line; the three spacing values belong to
  // the second.
  textio::writeTemplate(out, program::layouts::oxtsReport,
                        {report.count, report.firstTime, report.lastTime, report.averageSpacing,
                         report.largestSpacing, report.timeAtLargest});
}

void printEgiReport(textio::StandardOutputUnit& out, const SpacingReport& report) {
  textio::writeTemplate(out, program::layouts::egiReport,
                        {report.count, report.averageSpacing, report.largestSpacing,
                         report.timeAtLargest});
}

void printSummary(textio::StandardOutputUnit& out, const MergeSummary& summary) {
  textio::writeTemplate(out, program::layouts::summary,
                        {summary.egiRecordsWritten, summary.drapedSamples, summary.gapPercentage});
}

void printInversionTime(textio::StandardOutputUnit& out, double time) {
  // Passed as a number, not as text, so the list output chooses its format.
  textio::writeListLine(out, {textio::ListItem(time)});
}

}  // namespace navsplice::program
