#pragma once
#include <array>
#include <cstddef>
#include <vector>

namespace navsplice::textio {

// The spool of matched EGI records: written in order, rewound once, read
// back in the same order. Kept in memory, so no temporary file exists.
class SpoolFile {
 public:
  using Record = std::array<double, 7>;

  void appendSpoolRecord(const Record& record) { records_.push_back(record); }
  void rewindSpool() { next_ = 0; }
  void reserve(std::size_t records) { records_.reserve(records); }
  // The caller never reads more records than were appended.
  const Record& readSpoolRecord() { return records_[next_++]; }
  std::size_t size() const { return records_.size(); }

 private:
  std::vector<Record> records_;
  std::size_t next_ = 0;
};

}  // namespace navsplice::textio
