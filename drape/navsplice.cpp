// navsplice: fills the gaps of a reference track (EGI) with the samples of a
// dense inertial track (OXTS), draped onto the reference.
#include "drape/control_input.hpp"
#include "drape/egi_matching.hpp"
#include "drape/egi_source.hpp"
#include "drape/merged_output.hpp"
#include "drape/oxts_track.hpp"
#include "textio/connections.hpp"

namespace {

using namespace navsplice;

// The order matters: the control input is needed to connect the files, matching needs the loaded
// track, and the differences must be smoothed before the writer subtracts them.
void runSequence(textio::Connections& run) {
  const drape::ControlInput control = drape::readControlInput(run);
  drape::connectFiles(run, control);
  drape::EgiRecordSource egiSource(run.egiTrack());
  // Started before the OXTS track is loaded so that the two readings can overlap; the names are
  // files this run writes.
  egiSource.startReadingAhead({"navsplice.coo", "navsplice.dif"});
  const drape::OxtsTrack track = drape::loadOxtsTrack(run);
  drape::reportOxtsSpacing(run, track);
  drape::DifferenceSeries series = drape::matchEgiRecords(run, egiSource, track, control);
  drape::smoothDifferences(series, control.drapingTimeConstant);
  drape::writeMergedTrack(run, track, series, control.gapThreshold);
}

}  // namespace

int main() {
  textio::installSignalHandlers();
  // Declared outside the try block so that the handlers below can still end the run through it.
  textio::Connections run;
  try {
    runSequence(run);
    return run.stopRun("");
  } catch (const textio::RunStop& stop) {
    return run.stopRun(stop.text);
  } catch (const textio::RunFailure& failure) {
    return run.failRun(failure.diagnostic);
  } catch (const textio::RunInterrupted& interruption) {
    run.endRun(0);
    textio::endBySignal(interruption.signal);
  }
}
