/*
 * Takes the run's settings from standard input and then attaches the run's files to their units,
 * in that order because the two track paths are among the settings.
 */
#include "drape/control_input.hpp"

#include <array>

#include "drape/layouts.hpp"
#include "textio/free_format.hpp"
#include "textio/list_output.hpp"

namespace navsplice::drape {

ControlInput readControlInput(textio::Connections& run) {
  textio::StandardOutputUnit& out = run.standardOutput();
  textio::writeListLine(out, {textio::ListItem("- TRAJMELD -")});
  out.flush();  // shown before the program waits for its input

  ControlInput control;
  textio::InputUnit& in = run.standardInput();
  // The EGI name comes first here although connectFiles connects the OXTS track first; swapping
  // these two reads would exchange the tracks.
  control.egiPath = textio::readTextField(in, textio::kNameFieldLength);
  control.oxtsPath = textio::readTextField(in, textio::kNameFieldLength);
  // Values are stored by position, so the two spares must keep their places: without them the
  // first value read would land in heightSelector.
  const std::array targets{
      textio::FreeTarget::real(control.spare1),
      textio::FreeTarget::real(control.spare2),
      textio::FreeTarget::logical(control.heightSelector),
      textio::FreeTarget::real(control.gapThreshold),
      textio::FreeTarget::real(control.drapingTimeConstant),
  };
  textio::readFreeFormat(in, targets, textio::EndOfData::Diagnosed);

  textio::writeTemplate(out, layouts::timeConstantEcho, {control.drapingTimeConstant});
  return control;
}

void connectFiles(textio::Connections& run, const ControlInput& control) {
  run.connectTrackFile(textio::unit::kOxtsTrack, control.oxtsPath);
  run.connectTrackFile(textio::unit::kEgiTrack, control.egiPath);
  run.connectOutputFile(textio::unit::kMergedOutput, "navsplice.coo");
  run.connectOutputFile(textio::unit::kDifferenceOutput, "navsplice.dif");
  run.connectSpool();
}

}  // namespace navsplice::drape
