// The track files of the library: read whole with the program's exact
// reader, and the rows of its fixed-layout output files.
#include <tuple>

#include "formats/chunked_reading.hpp"
#include "formats/coo_layout.hpp"
#include "formats/track_files.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"

namespace navsplice {
namespace {

// Reads every record of a track file, raising its diagnostics as
// TrackFileError.
template <class Source>
std::vector<double> readTrackFile(const std::string& path, int unitNumber) {
  // The width comes from the source's own record type, so the feed and the source agree on how
  // many numbers make a record.
  constexpr std::size_t width = std::tuple_size_v<typename Source::Record>;
  const TrackFile file(path, unitNumber);
  const TrackFile::Opened& opened = file.opened();
  try {
    textio::InputUnit unit(unitNumber, textio::CarriageReturnRule::EndsRecordData);
    formats::attachTrackFile(opened, unit);
    formats::TrackFileReading reading({{opened.fd, width}});
    Source source(unit, reading.feed(0));
    typename Source::Record record{};
    std::vector<double> numbers;
    while (source.next(record, EndOfRecords::Allowed)) {
      // Records are laid end to end: number j of record i lands at i * width + j, so the caller
      // has to know the width to split them again. A file without records gives an empty vector.
      numbers.insert(numbers.end(), record.begin(), record.end());
    }
    return numbers;
  } catch (const textio::RunFailure& failure) {
    throw TrackFileError(failure.diagnostic.lines, static_cast<int>(failure.diagnostic.level));
  }
}

// Builds one output line of `columns` characters plus CR LF. The renderer gets a bare pointer
// without a length, so it must stay inside the columns; those it leaves alone remain blanks.
template <class RenderRow>
std::string renderedLine(std::size_t columns, RenderRow render) {
  std::string line(columns + 2, ' ');
  render(line.data());
  // The line end is set after rendering, so nothing the renderer writes can replace it.
  line[columns] = '\r';
  line[columns + 1] = '\n';
  return line;
}

}  // namespace

std::vector<double> readOxtsFile(const std::string& path) {
  return readTrackFile<formats::OxtsFileSource>(path, kOxtsUnit);
}

std::vector<double> readEgiFile(const std::string& path) {
  return readTrackFile<formats::EgiFileSource>(path, kEgiUnit);
}

std::string mergedLine(double time, const ChannelValues& values, RowFlag flag) {
  return renderedLine(formats::layouts::kMergedRowColumns, [&](char* out) {
    formats::layouts::renderMergedRow(out, time, values, flag);
  });
}

std::string differenceLine(double time, const ChannelValues& values) {
  return renderedLine(formats::layouts::kDifferenceRowColumns, [&](char* out) {
    formats::layouts::renderDifferenceRow(out, time, values);
  });
}

}  // namespace navsplice
