#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "navsplice/splice.hpp"
#include "textio/free_format.hpp"

namespace navsplice::drape {

// A record of a track file: its numbers in file column order.
using OxtsRecord = std::array<double, kOxtsRecordWidth>;
using EgiRecord = std::array<double, kEgiRecordWidth>;

// Columns of an EGI record that the merge picks by position.
inline constexpr std::size_t kEgiHeightA = 3;  // column 4
inline constexpr std::size_t kEgiHeading = 6;  // column 7
inline constexpr std::size_t kEgiHeightB = 7;  // column 8

// The time and the channels of an EGI record, with the selected height.
inline ChannelValues egiChannels(const EgiRecord& r, HeightColumn height) {
  const double h = height == HeightColumn::Fourth ? r[kEgiHeightA] : r[kEgiHeightB];
  return {r[1], r[2], h, r[4], r[5], r[kEgiHeading]};
}

// Delivers the records of a track in order.
template <std::size_t Width>
class RecordSource {
 public:
  using Record = std::array<double, Width>;
  virtual ~RecordSource() = default;
  // The next record; false at the end of the data. With
  // EndOfData::Diagnosed the end of the data is a failure instead.
  virtual bool next(Record& record, textio::EndOfData endOfData) = 0;
  // No more records will be asked for: a source reading ahead may stop.
  virtual void stopReading() {}
};

// Records held in memory, one after the other (a partial last record is
// not delivered).
template <std::size_t Width>
class MemoryRecordSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  explicit MemoryRecordSource(std::span<const double> numbers) : numbers_(numbers) {}
  std::size_t recordCount() const { return numbers_.size() / Width; }

  bool next(Record& record, textio::EndOfData endOfData) override {
    if (next_ == recordCount()) {
      if (endOfData == textio::EndOfData::Diagnosed) {
        throw std::invalid_argument("a track without records where one is needed");
      }
      return false;
    }
    for (std::size_t c = 0; c < Width; ++c) record[c] = numbers_[next_ * Width + c];
    ++next_;
    return true;
  }

 private:
  std::span<const double> numbers_;
  std::size_t next_ = 0;
};

}  // namespace navsplice::drape
