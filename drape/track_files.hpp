#pragma once
#include <array>

#include "drape/record_source.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::drape {

// Unit numbers of the track files, named in their diagnostics.
inline constexpr int kOxtsUnit = 10;
inline constexpr int kEgiUnit = 11;

// The records of an OXTS file. Every record starts at zero: a null value or
// a slash leaves zeros.
class OxtsFileSource final : public RecordSource<kOxtsRecordWidth> {
 public:
  explicit OxtsFileSource(textio::InputUnit& unit);
  bool next(OxtsRecord& record, textio::EndOfData endOfData) override;

 private:
  textio::InputUnit& unit_;
  OxtsRecord buffer_{};
  std::array<textio::FreeTarget, kOxtsRecordWidth> targets_;
};

// The records of an EGI file, read into one buffer that is kept from line to
// line: a null value or a slash leaves the previous line's value. Of the
// first record only the two height columns stay in the buffer.
class EgiFileSource final : public RecordSource<kEgiRecordWidth> {
 public:
  explicit EgiFileSource(textio::InputUnit& unit);
  bool next(EgiRecord& record, textio::EndOfData endOfData) override;

 private:
  textio::InputUnit& unit_;
  EgiRecord buffer_{};
  std::array<textio::FreeTarget, kEgiRecordWidth> targets_;
  bool first_ = true;
};

}  // namespace navsplice::drape
