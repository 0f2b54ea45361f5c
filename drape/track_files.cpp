#include "drape/track_files.hpp"

namespace navsplice::drape {
namespace {

template <std::size_t Width>
std::array<textio::FreeTarget, Width> targetsOf(std::array<double, Width>& buffer) {
  std::array<textio::FreeTarget, Width> targets{};
  for (std::size_t c = 0; c < Width; ++c) targets[c] = textio::FreeTarget::real(buffer[c]);
  return targets;
}

bool readInto(textio::InputUnit& unit, std::span<const textio::FreeTarget> targets,
              textio::EndOfData endOfData) {
  return textio::readFreeFormat(unit, targets, endOfData) == textio::ReadOutcome::Complete;
}

}  // namespace

OxtsFileSource::OxtsFileSource(textio::InputUnit& unit)
    : unit_(unit), targets_(targetsOf(buffer_)) {}

bool OxtsFileSource::next(OxtsRecord& record, textio::EndOfData endOfData) {
  buffer_.fill(0.0);
  if (!readInto(unit_, targets_, endOfData)) return false;
  record = buffer_;
  return true;
}

EgiFileSource::EgiFileSource(textio::InputUnit& unit)
    : unit_(unit), targets_(targetsOf(buffer_)) {}

bool EgiFileSource::next(EgiRecord& record, textio::EndOfData endOfData) {
  if (!readInto(unit_, targets_, endOfData)) return false;
  record = buffer_;
  if (first_) {
    first_ = false;
    const EgiRecord heightsOnly{0.0, 0.0, 0.0, buffer_[kEgiHeightA], 0.0, 0.0, 0.0,
                                buffer_[kEgiHeightB]};
    buffer_ = heightsOnly;
  }
  return true;
}

}  // namespace navsplice::drape
