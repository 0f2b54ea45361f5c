/*
 * Gets the run's parameters in the standard-input form and writes the opening lines of the report.
 * Both entry points print the banner first and the time constant last, so the report starts alike
 * whether the values were read here or handed in. Reading keeps a fixed order: the EGI name, the
 * OXTS name, then five values in a single free-format read.
 */
#include "program/control_input.hpp"

#include <array>

#include "program/report_layouts.hpp"
#include "textio/free_format.hpp"
#include "textio/list_output.hpp"

namespace navsplice::program {

namespace {

void printBanner(textio::StandardOutputUnit& out) {
  textio::writeListLine(out, {textio::ListItem("- TRAJMELD -")});
  out.flush();  // shown before the program waits for its input
}

void echoTimeConstant(textio::StandardOutputUnit& out, const ControlInput& control) {
  textio::writeTemplate(out, program::layouts::timeConstantEcho, {control.drapingTimeConstant});
}

}  // namespace

ControlInput readControlInput(textio::UnitTable& units) {
  textio::StandardOutputUnit& out = units.standardOutput();
  printBanner(out);

  ControlInput control;
  textio::InputUnit& in = units.standardInput();
  control.egiPath = textio::readTextField(in, kNameFieldLength);
  control.oxtsPath = textio::readTextField(in, kNameFieldLength);
  // Each target is bound to a field of control in input order, so reordering the list changes
  // which value lands in which field.
  const std::array targets{
      textio::FreeTarget::real(control.spare1),
      textio::FreeTarget::real(control.spare2),
      textio::FreeTarget::logical(control.heightSelector),
      textio::FreeTarget::real(control.gapThreshold),
      textio::FreeTarget::real(control.drapingTimeConstant),
  };
  textio::readFreeFormat(in, targets, textio::EndOfData::Diagnosed);

  echoTimeConstant(out, control);
  return control;
}

void showControlInput(textio::UnitTable& units, const ControlInput& control) {
  printBanner(units.standardOutput());
  echoTimeConstant(units.standardOutput(), control);
}

}  // namespace navsplice::program
