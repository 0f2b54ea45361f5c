// Fuzzes the chunked reading of track files: a file read through
// TrackFileReading and an OXTS or EGI source must give exactly what the
// source gives reading the file record by record.
//
// Input layout:
//   byte 0   chunk bytes, 1 + b
//   byte 1   line slack, b
//   byte 2   chunks ahead, b % 5 (0 counts as 1)
//   byte 3   flags: bit 0 EGI file (8 numbers a record) instead of OXTS (7),
//            bit 1 the first record is required (its absence is the
//            end-of-file diagnostic), bit 2 the source is told to stop
//            reading ahead after the record count in byte 4 (and is read
//            on), bit 3 the same text is also given as a first file of the
//            other kind, read to its end first, bit 4 the connections read
//            through a buffer of 512 bytes
//   byte 4   records before the stop (bit 2)
//   rest     the file's text
//
// The text is written to a file in a private temporary folder. The records
// must be bit-identical, and the reading must end the same way: at the end
// of the data, or with the same diagnostic (level and lines).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/chunked_reading.hpp"
#include "formats/track_files.hpp"
#include "fuzz/fuzz_check.hpp"
#include "tests/support/scratch_folder.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"

namespace {

using namespace navsplice;
using formats::ChunkLayout;
using formats::TrackFileReading;
using fuzz::cat;
using fuzz::escaped;
using testsupport::ScratchFolder;

constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kNoStop = std::numeric_limits<std::size_t>::max();

struct Setup {
  ChunkLayout layout;
  bool egi = false;
  bool firstRequired = false;
  std::size_t stopAfter = kNoStop;
  bool otherFileFirst = false;
  std::size_t bufferSize = textio::InputUnit::kDefaultBufferSize;
};

Setup setupOf(const std::uint8_t* data) {
  Setup s;
  s.layout.chunkBytes = 1 + std::uint64_t{data[0]};
  s.layout.lineSlack = data[1];
  s.layout.chunksAhead = data[2] % 5;
  s.egi = (data[3] & 1) != 0;
  s.firstRequired = (data[3] & 2) != 0;
  if ((data[3] & 4) != 0) s.stopAfter = data[4];
  s.otherFileFirst = (data[3] & 8) != 0;
  if ((data[3] & 16) != 0) s.bufferSize = 512;
  return s;
}

// What a reading gave.
struct Reading {
  std::vector<std::uint64_t> bits;
  bool failed = false;
  textio::Diagnostic diagnostic{textio::DiagnosticLevel::Warning, {}};
};

std::string describe(const Reading& r) {
  std::string text = cat({std::to_string(r.bits.size()), " numbers, "});
  if (!r.failed) return text + "end of data";
  text += cat({"level ", std::to_string(static_cast<int>(r.diagnostic.level))});
  for (const std::string& line : r.diagnostic.lines) text += cat({" [", escaped(line, 120), "]"});
  return text;
}

template <class Source>
Reading readRecords(const std::string& path, int unitNumber, formats::PlainRecordFeed* feed,
                    const Setup& setup) {
  textio::InputUnit unit(unitNumber, textio::CarriageReturnRule::EndsRecordData, setup.bufferSize);
  unit.attachPath(path);
  Source source(unit, feed);
  typename Source::Record record{};
  Reading reading;
  std::size_t records = 0;
  const EndOfRecords first =
      setup.firstRequired ? EndOfRecords::Diagnosed : EndOfRecords::Allowed;
  try {
    while (source.next(record, records == 0 ? first : EndOfRecords::Allowed)) {
      for (double v : record) reading.bits.push_back(std::bit_cast<std::uint64_t>(v));
      if (++records == setup.stopAfter) source.stopReading();
    }
  } catch (const textio::RunFailure& failure) {
    reading.failed = true;
    reading.diagnostic = failure.diagnostic;
  }
  return reading;
}

Reading readTrack(bool egi, const std::string& path, formats::PlainRecordFeed* feed,
                  const Setup& setup) {
  return egi ? readRecords<formats::EgiFileSource>(path, formats::kEgiUnit, feed, setup)
             : readRecords<formats::OxtsFileSource>(path, formats::kOxtsUnit, feed, setup);
}

std::size_t widthOf(bool egi) { return egi ? kEgiRecordWidth : kOxtsRecordWidth; }

void expectSame(const Reading& sequential, const Reading& chunked, const std::string& context) {
  const bool same = sequential.bits == chunked.bits && sequential.failed == chunked.failed &&
                    sequential.diagnostic.level == chunked.diagnostic.level &&
                    sequential.diagnostic.lines == chunked.diagnostic.lines;
  FUZZ_CHECK(same, cat({context, ": record by record ", describe(sequential), "; chunked ",
                        describe(chunked)}));
}

const ScratchFolder& scratch() {
  static const ScratchFolder folder("navsplice-chunk-fuzz");
  return folder;
}

std::string writeTrackFile(std::string_view text) {
  const std::string path = (scratch() / "track.txt").string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  FUZZ_CHECK(out.good(), "cannot write the track file");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  const Setup setup = setupOf(data);
  const std::string_view text(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
  const std::string path = writeTrackFile(text);

  const Reading sequential = readTrack(setup.egi, path, nullptr, setup);
  const std::string context =
      cat({setup.egi ? "EGI" : "OXTS", " chunk ", std::to_string(setup.layout.chunkBytes), " slack ",
           std::to_string(setup.layout.lineSlack), " ahead ", std::to_string(setup.layout.chunksAhead),
           ", text ", escaped(text)});
  // Each reading opens the file on its own, as a run opens each track file.
  const TrackFile file(path, kOxtsUnit);
  const TrackFile::Opened& opened = file.opened();
  if (setup.otherFileFirst) {
    const Reading otherSequential = readTrack(!setup.egi, path, nullptr, setup);
    const TrackFile other(path, kOxtsUnit);
    TrackFileReading reading(
        {{other.opened().fd, widthOf(!setup.egi)}, {opened.fd, widthOf(setup.egi)}}, setup.layout);
    expectSame(otherSequential, readTrack(!setup.egi, path, reading.feed(0), setup),
               "first file, " + context);
    expectSame(sequential, readTrack(setup.egi, path, reading.feed(1), setup), context);
  } else {
    TrackFileReading reading({{opened.fd, widthOf(setup.egi)}}, setup.layout);
    expectSame(sequential, readTrack(setup.egi, path, reading.feed(0), setup), context);
  }
  return 0;
}
