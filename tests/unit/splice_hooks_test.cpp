// Tests of the order in which splice() calls its hooks: the program reports
// and writes from them, so this order is the order of its report lines and
// of its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navsplice/splice.hpp"

namespace {

using navsplice::EgiRecord;
using navsplice::EndOfRecords;
using navsplice::Gap;
using navsplice::MemoryRecordSource;
using navsplice::MergedRows;
using navsplice::MergeSummary;
using navsplice::SpacingReport;
using navsplice::SpliceHooks;
using navsplice::SpliceParameters;
using navsplice::SpliceStop;
using navsplice::TrackView;

// Writes down every call, with what matters of its arguments.
class Journal final : public SpliceHooks {
 public:
  std::vector<std::string> calls;
  void readingOxts() override { calls.push_back("readingOxts"); }
  void oxtsTimeRunsBackwards(TrackView oxts, std::size_t sample) override {
    calls.push_back("backwards at " + std::to_string(sample) + " time " +
                    std::to_string(oxts.time[sample]));
  }
  void oxtsRead(TrackView oxts, const SpacingReport& report) override {
    calls.push_back("oxtsRead " + std::to_string(oxts.size()) + " " + std::to_string(report.count));
  }
  void readingEgi() override { calls.push_back("readingEgi"); }
  void egiMatched(TrackView egi, TrackView differences, bool endedEarly) override {
    calls.push_back("egiMatched " + std::to_string(egi.size()) + " " +
                    std::to_string(differences.size()) + (endedEarly ? " early" : ""));
  }
  void egiRead(const SpacingReport& report) override {
    calls.push_back("egiRead " + std::to_string(report.count));
  }
  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& summary) override {
    calls.push_back("merged " + std::to_string(rows.size()) + " " + std::to_string(gaps.size()) +
                    " " + std::to_string(summary.drapedSamples));
  }
};

// OXTS samples every 0.5 s from 10 h; EGI records at the given OXTS samples
// (the first record of the file only gives the starting time).
std::vector<double> oxtsAt(std::initializer_list<double> seconds) {
  std::vector<double> numbers;
  for (double s : seconds) numbers.insert(numbers.end(), {10.0 + s / 3600.0, 47, 8, 400, 1, 2, 3});
  return numbers;
}
std::vector<double> egiAt(std::initializer_list<double> seconds) {
  std::vector<double> numbers{9.0, 47, 8, 400, 1, 2, 3, 401};
  for (double s : seconds) numbers.insert(numbers.end(), {10.0 + s / 3600.0, 47, 8, 399, 1, 2, 3, 401});
  return numbers;
}

std::vector<std::string> journalOf(const std::vector<double>& oxts, const std::vector<double>& egi,
                                   const char* stop = nullptr) {
  MemoryRecordSource<7> oxtsSource(oxts);
  MemoryRecordSource<8> egiSource(egi);
  Journal journal;
  try {
    navsplice::splice(oxtsSource, egiSource, SpliceParameters{1.0, 0.0}, journal);
    EXPECT_EQ(stop, nullptr) << "no stop";
  } catch (const SpliceStop& raised) {
    EXPECT_STREQ(raised.what(), stop);
  }
  return journal.calls;
}

TEST(SpliceHooks, ComeInTheOrderOfTheReport) {
  const std::vector<std::string> expected{"readingOxts", "oxtsRead 9 9",     "readingEgi",
                                          "egiMatched 3 3", "egiRead 3", "merged 6 1 3"};
  EXPECT_EQ(journalOf(oxtsAt({0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4}), egiAt({0, 0.5, 2.5})),
            expected);
}

TEST(SpliceHooks, StopsComeAfterWhatTheyEnd) {
  // A time that runs backwards is shown before the stop; no report.
  EXPECT_EQ(journalOf(oxtsAt({0, 1, 0.5}), egiAt({0}), " *** time inversion"),
            (std::vector<std::string>{"readingOxts", "backwards at 2 time 10.000139"}));
  // Too few OXTS samples: after their report.
  EXPECT_EQ(journalOf(oxtsAt({0}), egiAt({0}), "*** too few oxts pts"),
            (std::vector<std::string>{"readingOxts", "oxtsRead 1 1"}));
  // Too few EGI records: after the differences and the EGI report.
  EXPECT_EQ(journalOf(oxtsAt({0, 1}), egiAt({0.5}), "*** too few egi pts"),
            (std::vector<std::string>{"readingOxts", "oxtsRead 2 2", "readingEgi",
                                      "egiMatched 1 1", "egiRead 1"}));
}

// A source that fails after two records: the records matched before the
// failure reach egiMatched (marked early), then the failure goes on.
class FailingEgi final : public navsplice::RecordSource<8> {
 public:
  bool next(EgiRecord& record, EndOfRecords) override {
    if (count_ == 3) throw navsplice::Error("the source failed");
    record = {10.0 + count_ * 0.5 / 3600.0, 47, 8, 399, 1, 2, 3, 401};
    ++count_;
    return true;
  }

 private:
  int count_ = 0;
};

TEST(SpliceHooks, AReadingThatFailsStillShowsWhatWasMatched) {
  const std::vector<double> oxts = oxtsAt({0, 0.5, 1, 1.5, 2});
  MemoryRecordSource<7> oxtsSource(oxts);
  FailingEgi egi;
  Journal journal;
  EXPECT_THROW(navsplice::splice(oxtsSource, egi, SpliceParameters{1.0, 0.0}, journal),
               navsplice::Error);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"readingOxts", "oxtsRead 5 5", "readingEgi",
                                                      "egiMatched 2 2 early"}));
}

}  // namespace
