/*
 * Smooths the EGI to OXTS differences in place, then merges the spooled EGI records with the OXTS
 * samples that fall inside gaps and prints the summary. writeMergedTrack decides the order of the
 * lines and hands them to MergedWriter, which holds only references to them until a block is full.
 * Each block is rendered in two halves side by side and put to the file in line order.
 * smoothDifferences has to run first if smoothing is wanted, because draping subtracts the series
 * as it finds it.
 */
#include "drape/merged_output.hpp"

#include <cstdint>
#include <vector>

#include "drape/layouts.hpp"
#include "drape/parallel.hpp"
#include "drape/rc.hpp"
#include "drape/rlin.hpp"
#include "textio/interruption.hpp"

namespace navsplice::drape {
namespace {

constexpr std::int32_t kEgiFlag = 0;
constexpr std::int32_t kDrapedFlag = 1;
// Merged lines are rendered in blocks of this many, half of each block on a
// helper thread.
constexpr std::size_t kMergedBlock = 8192;

// One line of the merged track: an EGI record from the spool, or the OXTS
// sample draped onto the EGI track.
struct MergedLine {
  const textio::SpoolFile::Record* egi;  // null for a draped sample
  // Read only when egi is null; EGI lines carry 0 here.
  std::size_t oxtsIndex;
};

void writeEgiLine(textio::FileRecordBlock& file, const textio::SpoolFile::Record& r) {
  layouts::renderMergedRow(file.addRecord(layouts::kMergedRowColumns), r, kEgiFlag);
}

// OXTS sample j minus the smoothed differences interpolated at its time.
void writeDrapedLine(textio::FileRecordBlock& file, const OxtsTrack& track,
                     const DifferenceSeries& series, std::size_t j) {
  const double t = track.time[j];
  const double* knots = series.egiTime.data();
  // Located once for the sample, then reused for its six interpolated differences.
  const RlinPoint point = rlinLocate(t, knots, series.count());
  // Heading is interpolated in its own mode and folded after the subtraction: 179.5 - (-1.0) gives
  // 180.5, which is past the half turn.
  const double heading =
      foldHeading(track.heading[j] - rlinValue(point, knots, series.dHeading.data(), true));
  auto draped = [&](const std::vector<double>& channel, const std::vector<double>& difference) {
    return channel[j] - rlinValue(point, knots, difference.data(), false);
  };
  layouts::renderMergedRow(file.addRecord(layouts::kMergedRowColumns),
                           {t, draped(track.lat, series.dLat), draped(track.lon, series.dLon),
                            draped(track.height, series.dHeight), draped(track.att1, series.dAtt1),
                            draped(track.att2, series.dAtt2), heading},
                           kDrapedFlag);
}

// Collects the merged lines in order and writes them in blocks.
class MergedWriter {
 public:
  // The file, track and series are kept by reference and must outlive the writer.
  MergedWriter(textio::FileOutputUnit& file, const OxtsTrack& track, const DifferenceSeries& series)
      : file_(file), track_(track), series_(series) {
    pending_.reserve(kMergedBlock);
  }

  // An EGI line keeps a pointer to its spool record until the block is written, so the record must
  // stay in place, unchanged, until then.
  void add(MergedLine line) {
    if (pending_.empty() && !started_) {
      started_ = true;
      file_.beginWriting();
    }
    pending_.push_back(line);
    if (pending_.size() == kMergedBlock) writePending();
  }

  void writePending() {
    // Checked before the block is rendered, so when this throws none of the pending lines reach
    // the file.
    textio::throwIfInterrupted();
    const std::size_t middle = pending_.size() / 2;
    runInParallel(helper_, [&] { render(0, middle, first_); },
                  [this, middle] { render(middle, pending_.size(), second_); });
    // The first half goes out before the second whichever finished first, which keeps the lines in
    // track order.
    file_.putRenderedRecords(first_.text());
    file_.putRenderedRecords(second_.text());
    first_.clear();
    second_.clear();
    pending_.clear();
  }

 private:
  // Runs on two threads at once: it only reads the shared members and writes to the block it was
  // given, so each half needs a block of its own.
  void render(std::size_t from, std::size_t to, textio::FileRecordBlock& block) const {
    for (std::size_t i = from; i < to; ++i) {
      const MergedLine& line = pending_[i];
      if (line.egi != nullptr) {
        writeEgiLine(block, *line.egi);
      } else {
        writeDrapedLine(block, track_, series_, line.oxtsIndex);
      }
    }
  }

  textio::FileOutputUnit& file_;
  const OxtsTrack& track_;
  const DifferenceSeries& series_;
  std::vector<MergedLine> pending_;
  bool started_ = false;
  textio::FileRecordBlock first_;
  textio::FileRecordBlock second_;
  HelperThread helper_;  // last: stops before the blocks it uses go
};

}  // namespace

void smoothDifferences(DifferenceSeries& series, double drapingTimeConstant) {
  // Written as a negation so that a NaN time constant also leaves the series unsmoothed.
  if (!(drapingTimeConstant > 0.0)) return;
  const int n = series.count();
  auto columns = series.columns();
  // Forward then backward over each of the six differences (not the times);
  // the series are independent, so three are smoothed on a helper thread.
  auto smooth = [n, drapingTimeConstant, &columns](std::size_t from, std::size_t to) {
    // Local to each call, so the two threads never share a work array.
    std::vector<double> work(static_cast<std::size_t>(n));
    for (std::size_t c = from; c < to; ++c) {
      std::vector<double>* d = columns[c];
      // The forward pass goes into work and the backward pass reads it back into the series, so
      // the result replaces the input.
      rc(n, d->data(), work.data(), drapingTimeConstant, 1.0, 1, 1);
      rc(n, work.data(), d->data(), drapingTimeConstant, 1.0, 1, -1);
    }
  };
  HelperThread helper;
  // The ranges are half open, 1 to 3 and 4 to the last, so no column is written by both threads.
  runInParallel(helper, [&] { smooth(1, 4); }, [&] { smooth(4, columns.size()); });
}

void writeMergedTrack(textio::Connections& run, const OxtsTrack& track,
                      const DifferenceSeries& series, double gapThreshold) {
  textio::SpoolFile& spool = run.spool();
  MergedWriter writer(run.mergedOutput(), track, series);
  const int matched = series.count();
  const std::size_t samples = track.time.size();
  spool.rewindSpool();

  // Starts at 1 because the first record is written before the loop; at least one matched record
  // is therefore required.
  std::int32_t written = 1;
  std::int32_t draped = 0;
  double gapSum = 0.0;
  std::size_t j = 0;
  const textio::SpoolFile::Record* record = &spool.readSpoolRecord();
  double prevTime = (*record)[0];
  writer.add({record, 0});
  while (written < matched) {
    record = &spool.readSpoolRecord();
    const double curTime = (*record)[0];
    // Times are in hours and the threshold in seconds: 0.001 h is 3.6 s.
    const double dt = (curTime - prevTime) * 3600.0;
    if (dt > gapThreshold) {
      gapSum += dt;
      while (track.time[j] <= prevTime) {
        // Leaves both loops at once. The EGI record just read is neither written nor counted, but
        // its gap is already in gapSum.
        if (++j == samples) goto summary;
      }
      while (track.time[j] < curTime) {
        writer.add({nullptr, j});
        ++draped;
        if (++j == samples) goto summary;
      }
    }
    writer.add({record, 0});
    ++written;
    prevTime = curTime;
  }
summary:
  // Writes the lines left in the last, partly filled block; without it they would be lost.
  writer.writePending();
  // Taken over the whole matched span, even if the samples ran out before its end.
  const double span = series.egiTime[static_cast<std::size_t>(matched - 1)] - series.egiTime[0];
  const double percentage = 100.0 * (gapSum / 3600.0) / span;
  textio::writeTemplate(run.standardOutput(), layouts::summary, {written, draped, percentage});
}

}  // namespace navsplice::drape
