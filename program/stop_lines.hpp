// The lines that follow the stops "*** too few oxts pts" and "*** too few
// egi pts" in the command-line form: which file, and what was found in it.
// The stop text itself stays as it is, first.
#pragma once
#include <cstddef>
#include <limits>
#include <string>

#include "navsplice/splice.hpp"

namespace navsplice::program {

// The EGI records of a run as the merge reads them, passed on unchanged,
// with how many were read and the smallest and largest of their times (a
// time that is not a number left out of both).
class EgiTimesRead final : public RecordSource<kEgiRecordWidth> {
 public:
  explicit EgiTimesRead(RecordSource<kEgiRecordWidth>& records) : records_(records) {}

  bool next(Record& record, EndOfRecords atEnd) override {
    if (!records_.next(record, atEnd)) return false;
    ++count_;
    // A time that is not a number fails both tests.
    if (record[0] < earliest_) earliest_ = record[0];
    if (record[0] > latest_) latest_ = record[0];
    return true;
  }
  void stopReading() override { records_.stopReading(); }
  std::size_t sizeHint() const override { return records_.sizeHint(); }
  std::size_t likelyRecords() const override { return records_.likelyRecords(); }

  std::size_t count() const { return count_; }
  // NaN when no time read was a number.
  double earliest() const { return count_ > 0 && earliest_ <= latest_ ? earliest_ : kNaN; }
  double latest() const { return count_ > 0 && earliest_ <= latest_ ? latest_ : kNaN; }

 private:
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  RecordSource<kEgiRecordWidth>& records_;
  std::size_t count_ = 0;
  double earliest_ = std::numeric_limits<double>::infinity();
  double latest_ = -std::numeric_limits<double>::infinity();
};

// "navsplice: oxts.txt: 1 record (at 16.500000 h), where the OXTS track
// needs 2 or more".
std::string tooFewOxtsLine(const std::string& oxtsPath, TrackView oxts);

// "navsplice: egi.txt: no record inside the OXTS time span 0.004583 to
// 0.004861 h, where 2 are needed; the EGI times read run from 16.500010 to
// 16.500038 h (are the times of both files in one base? see
// --time-format)", or, when every EGI record after the first was matched
// (the file ended inside the span), how few records the file holds.
std::string tooFewEgiLine(const std::string& egiPath, const SpacingReport& oxts,
                          std::size_t matched, const EgiTimesRead& read);

}  // namespace navsplice::program
