// The chunked reading of track files against reading them record by record:
// for OXTS and EGI files, random and built to put the first line that is not
// plain at every place of a chunk, over a table of tiny chunk layouts (many
// chunk boundaries, the second thread at work), the records, bit for bit,
// and the end (end of data, or the same diagnostic) must be those of the
// sources without a feed. Files that change before or while they are read
// end the reading with records or a diagnostic, never a crash or a hang.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formats/chunked_reading.hpp"
#include "formats/track_files.hpp"
#include "navsplice/splice.hpp"
#include "support/chunk_places.hpp"
#include "support/scratch_files.hpp"
#include "support/show.hpp"
#include "support/track_line_text.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"

namespace {

using navsplice::formats::EgiFileSource;
using navsplice::formats::kEgiUnit;
using navsplice::formats::kOxtsUnit;
using navsplice::formats::OxtsFileSource;
using navsplice::formats::PlainRecordFeed;
using navsplice::formats::ChunkLayout;
using navsplice::formats::TrackFileReading;
using navsplice::formats::TrackFileToRead;
using navsplice::testsupport::kPlaces;
using navsplice::testsupport::nameOf;
using navsplice::testsupport::Place;
using navsplice::testsupport::printable;
using navsplice::testsupport::ScratchDir;
using navsplice::testsupport::TrackLineSource;
using navsplice::textio::CarriageReturnRule;
using navsplice::textio::DiagnosticLevel;
using navsplice::EndOfRecords;
using navsplice::textio::InputUnit;
using navsplice::textio::RunFailure;

enum class Track { Oxts, Egi };

// A reading of files each opened as a run opens its track files (the same
// path twice is opened twice).
class OpenedReading {
 public:
  OpenedReading(std::initializer_list<std::pair<std::string, std::size_t>> files,
                const ChunkLayout& layout) {
    std::vector<TrackFileToRead> toRead;
    for (const auto& [path, width] : files) {
      opened_.push_back(std::make_unique<navsplice::TrackFile>(path, kOxtsUnit));
      toRead.push_back({opened_.back()->opened().fd, width});
    }
    reading_ = std::make_unique<TrackFileReading>(toRead, layout);
  }
  PlainRecordFeed* feed(std::size_t k) { return reading_->feed(k); }

 private:
  std::vector<std::unique_ptr<navsplice::TrackFile>> opened_;
  std::unique_ptr<TrackFileReading> reading_;
};

std::size_t widthOf(Track track) { return track == Track::Oxts ? 7 : 8; }
const char* nameOf(Track track) { return track == Track::Oxts ? "OXTS" : "EGI"; }

// Tiny layouts: many chunk boundaries in a small file, lines longer than a
// chunk and its slack, no slack at all, a window of one chunk.
const ChunkLayout kLayouts[] = {
    {16, 0, 1},  {16, 16, 2}, {17, 5, 4},  {24, 64, 1},  {32, 0, 3},   {48, 7, 2},
    {64, 64, 4}, {100, 30, 1}, {128, 1, 2}, {256, 64, 3}, {256, 0, 4}, {200, 200, 2},
};

std::string describe(const ChunkLayout& layout) {
  return "chunk " + std::to_string(layout.chunkBytes) + " slack " +
         std::to_string(layout.lineSlack) + " ahead " + std::to_string(layout.chunksAhead);
}

// What reading a track file gave: every record's numbers as bits, and how
// the reading ended.
struct Reading {
  std::size_t records = 0;
  std::size_t fedRecords = 0;  // of them, those the plain-line reader gave
  std::vector<std::uint64_t> bits;
  bool failed = false;  // ended by a diagnostic, not by the end of the data
  DiagnosticLevel level = DiagnosticLevel::Warning;
  std::vector<std::string> lines;
};

// Passes a feed through, counting the numbers it delivers.
class CountingFeed final : public PlainRecordFeed {
 public:
  explicit CountingFeed(PlainRecordFeed* feed) : feed_(feed) {}
  std::span<const double> nextRecords() override {
    const std::span<const double> records = feed_->nextRecords();
    numbers_ += records.size();
    return records;
  }
  void handOver(InputUnit& unit) override { feed_->handOver(unit); }
  void stopReading() override { feed_->stopReading(); }
  std::size_t numbers() const { return numbers_; }

 private:
  PlainRecordFeed* feed_;
  std::size_t numbers_ = 0;
};

constexpr std::size_t kNoStop = std::numeric_limits<std::size_t>::max();

// Reads like the program: an EGI file's first record is required (the end
// of the data there is the end-of-file diagnostic). After `stopAfter`
// records the source is told that no more are needed, and then read on.
template <class Source>
Reading readRecords(const std::string& path, int unitNumber, PlainRecordFeed* feed,
                    std::size_t stopAfter) {
  InputUnit unit(unitNumber, CarriageReturnRule::EndsRecordData);
  unit.attachPath(path);
  Source source(unit, feed);
  typename Source::Record record{};
  Reading reading;
  const EndOfRecords first =
      unitNumber == kEgiUnit ? EndOfRecords::Diagnosed : EndOfRecords::Allowed;
  try {
    while (source.next(record, reading.records == 0 ? first : EndOfRecords::Allowed)) {
      for (double v : record) reading.bits.push_back(std::bit_cast<std::uint64_t>(v));
      if (++reading.records == stopAfter) source.stopReading();
    }
  } catch (const RunFailure& failure) {
    reading.failed = true;
    reading.level = failure.diagnostic.level;
    reading.lines = failure.diagnostic.lines;
  }
  return reading;
}

Reading readTrack(Track track, const std::string& path, PlainRecordFeed* feed,
                  std::size_t stopAfter = kNoStop) {
  if (feed == nullptr) {
    return track == Track::Oxts ? readRecords<OxtsFileSource>(path, kOxtsUnit, nullptr, stopAfter)
                                : readRecords<EgiFileSource>(path, kEgiUnit, nullptr, stopAfter);
  }
  CountingFeed counting(feed);
  Reading reading = track == Track::Oxts
                        ? readRecords<OxtsFileSource>(path, kOxtsUnit, &counting, stopAfter)
                        : readRecords<EgiFileSource>(path, kEgiUnit, &counting, stopAfter);
  reading.fedRecords = counting.numbers() / widthOf(track);
  return reading;
}

Reading readSequentially(Track track, const std::string& path) {
  return readTrack(track, path, nullptr);
}

Reading readChunked(Track track, const std::string& path, const ChunkLayout& layout,
                    std::size_t stopAfter = kNoStop) {
  OpenedReading reading({{path, widthOf(track)}}, layout);
  return readTrack(track, path, reading.feed(0), stopAfter);
}

std::string outcomeText(const Reading& r) {
  std::string text = std::to_string(r.records) + " records, ";
  if (!r.failed) return text + "end of data";
  text += "diagnostic level " + std::to_string(static_cast<int>(r.level)) + ":";
  for (const std::string& line : r.lines) text += " [" + printable(line) + "]";
  return text;
}

// The same records, bit for bit, and the same end; on a difference, the
// first record that differs.
void expectSameReading(const Reading& expected, const Reading& actual, std::size_t width) {
  EXPECT_EQ(outcomeText(expected), outcomeText(actual));
  const std::size_t common = std::min(expected.bits.size(), actual.bits.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (expected.bits[k] != actual.bits[k]) {
      ADD_FAILURE() << "record " << k / width << " number " << k % width << " differs";
      return;
    }
  }
}

class TrackReadingTest : public ::testing::Test {
 protected:
  // Reads `text` as a `track` file sequentially and chunked in every layout.
  void expectLikeSequentialReading(Track track, const std::string& text) {
    const std::string path = scratch_.writeFile(text);
    const Reading expected = readSequentially(track, path);
    for (const ChunkLayout& layout : kLayouts) {
      SCOPED_TRACE(std::string(nameOf(track)) + " " + describe(layout));
      expectSameReading(expected, readChunked(track, path, layout), widthOf(track));
    }
  }

  ScratchDir scratch_;
};

// ---------------------------------------------------------------------------
// Whole files of one kind.

struct FileCase {
  const char* name;
  std::string text;
};

std::string plainLines(std::size_t width, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    for (std::size_t c = 0; c < width; ++c) {
      text += std::to_string(k) + "." + std::to_string(c) + (c + 1 < width ? " " : "\n");
    }
  }
  return text;
}

std::vector<FileCase> fileCases(std::size_t width) {
  const std::string one = plainLines(width, 1);
  const std::string many = plainLines(width, 40);
  std::string longLine = one;
  longLine.insert(longLine.find(' '), std::string(700, ' '));  // past every chunk and slack
  return {
      {"empty", ""},
      {"one line", one},
      {"one line without its line feed", one.substr(0, one.size() - 1)},
      {"one empty line", "\n"},
      {"only a line feed missing at the end", many.substr(0, many.size() - 1)},
      {"one long line", longLine},
      {"long lines between plain ones", many + longLine + many + longLine + longLine + many},
      {"carriage return line feeds", [&] {
         std::string t;
         for (char c : many) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return t;
       }()},
      {"nothing but blank lines", std::string(300, '\n')},
      {"a blank line after each plain one", [&] {
         std::string t;
         for (char c : many) t += c == '\n' ? std::string("\n \n") : std::string(1, c);
         return t;
       }()},
      {"a record over two lines at the end", many + "1 2\n3 4 5 6 7 8\n"},
      {"a record cut by the end of the file", many + "1 2 3\n"},
      {"an invalid character at the end", many + "1 2 3 x\n"},
      {"an invalid character first", "x\n" + many},
  };
}

TEST_F(TrackReadingTest, WholeFilesInEveryLayout) {
  for (Track track : {Track::Oxts, Track::Egi}) {
    for (const FileCase& c : fileCases(widthOf(track))) {
      SCOPED_TRACE(c.name);
      expectLikeSequentialReading(track, c.text);
    }
  }
}

// ---------------------------------------------------------------------------
// The first line that is not plain at the start, in the middle and at the
// end of a chunk, and as the last line of the file.

struct OddLine {
  const char* name;
  std::string (*text)(std::size_t width);
};

std::string numbers(std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t c = 0; c < count; ++c) text += (c > 0 ? " " : "") + std::to_string(from + c) + ".5";
  return text;
}

const OddLine kOddLines[] = {
    {"a record over two lines",
     [](std::size_t w) { return numbers(101, 3) + "\n" + numbers(104, w - 3) + "\n"; }},
    {"commas", [](std::size_t w) {
       std::string line = numbers(101, w);
       std::replace(line.begin(), line.end(), ' ', ',');
       return line + "\n";
     }},
    {"a repeat count", [](std::size_t w) { return "2*7.25 " + numbers(103, w - 2) + "\n"; }},
    {"a null value", [](std::size_t w) { return "101 , " + numbers(103, w - 2) + "\n"; }},
    {"a slash", [](std::size_t) { return std::string("101 102 103 /\n"); }},
    {"an empty line", [](std::size_t) { return std::string("\n"); }},
    {"one number too many", [](std::size_t w) { return numbers(101, w + 1) + "\n"; }},
    {"an invalid character", [](std::size_t w) { return numbers(101, w - 1) + " 9x\n"; }},
    {"a value out of range", [](std::size_t w) { return numbers(101, w - 1) + " 1e999\n"; }},
    {"a plain line without its line feed", [](std::size_t w) { return numbers(101, w); }},
    {"a line longer than chunk and slack",
     [](std::size_t w) { return numbers(101, w - 1) + std::string(600, ' ') + " 9\n"; }},
    {"a carriage return in the data", [](std::size_t w) { return numbers(101, w - 1) + "\r 9\n"; }},
};

// A file of plain lines over five chunks with `odd` put at `place` of
// chunk 2 (or last); the lines after it are plain.
struct OddFile {
  std::string text;
  std::size_t oddLine = 0;          // the records before it
  std::size_t longestBefore = 0;  // the longest line before it
};

// Short lines (at most 65 bytes) or random plain lines of any length.
OddFile fileWithOddLine(std::size_t width, std::uint64_t chunkBytes, Place place,
                        const std::string& odd, bool shortLines) {
  TrackLineSource source(chunkBytes);
  std::vector<std::string> lines;
  std::vector<std::uint64_t> starts;
  std::uint64_t size = 0;
  while (size < 5 * chunkBytes) {
    starts.push_back(size);
    if (shortLines) {
      lines.push_back(numbers(lines.size() * 10, width) + (lines.size() % 3 == 0 ? "\r\n" : "\n"));
    } else {
      lines.push_back(source.plainLine(width));
    }
    size += lines.back().size();
  }
  const std::uint64_t chunkStart = 2 * chunkBytes;
  const std::uint64_t chunkEnd = 3 * chunkBytes;
  std::size_t at = lines.size() - 1;
  if (place != Place::LastLine) {
    // The first line that starts in the chunk, and the last one.
    std::size_t first = 0;
    while (first < lines.size() && starts[first] < chunkStart) ++first;
    std::size_t last = first;
    while (last + 1 < lines.size() && starts[last + 1] < chunkEnd) ++last;
    at = place == Place::ChunkStart ? first : place == Place::ChunkEnd ? last : (first + last) / 2;
  }
  OddFile file;
  file.oddLine = at;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    file.text += k == at ? odd : lines[k];
    if (k < at) file.longestBefore = std::max(file.longestBefore, lines[k].size());
  }
  return file;
}

TEST_F(TrackReadingTest, FirstLineThatIsNotPlainAtEveryPlaceOfAChunk) {
  for (Track track : {Track::Oxts, Track::Egi}) {
    const std::size_t width = widthOf(track);
    for (const OddLine& odd : kOddLines) {
      for (Place place : kPlaces) {
        for (const ChunkLayout& layout : kLayouts) {
          for (bool shortLines : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(track)) + ", " + odd.name + " " + nameOf(place) +
                         ", " + describe(layout) + (shortLines ? ", short lines" : ""));
            const OddFile file = fileWithOddLine(width, layout.chunkBytes, place, odd.text(width), shortLines);
            const std::string path = scratch_.writeFile(file.text);
            const Reading chunked = readChunked(track, path, layout);
            expectSameReading(readSequentially(track, path), chunked, width);
            // Every line before the odd one fits in its chunk and slack: the
            // plain-line reader gives them all, and none after.
            if (file.longestBefore <= layout.lineSlack + 1) {
              EXPECT_EQ(file.oddLine, chunked.fedRecords);
            } else {
              EXPECT_LE(chunked.fedRecords, file.oddLine);
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Random files.

TEST_F(TrackReadingTest, RandomFilesInEveryLayout) {
  TrackLineSource source(424242);
  const int awkwardness[] = {4, 25, 100, 100000};
  for (int round = 0; round < 160; ++round) {
    const Track track = round % 2 == 0 ? Track::Oxts : Track::Egi;
    std::string text;
    const int lineCount = source.below(150);
    const int awkwardOneIn = awkwardness[source.below(4)];
    for (int k = 0; k < lineCount; ++k) text += source.anyLine(widthOf(track), awkwardOneIn);
    if (source.chance(5) && !text.empty()) text.pop_back();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + printable(text.substr(0, 300)));
    expectLikeSequentialReading(track, text);
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// The EGI buffer: a null or a slash keeps the previous line's value, also
// when that line came through the plain reader; of the first record only
// the two height columns are kept.

TEST_F(TrackReadingTest, EgiNullsAndSlashesKeepThePreviousLinesValues) {
  std::string text = "1 2 3 4 5 6 7 8\n9 /\n";
  for (int k = 0; k < 30; ++k) text += plainLines(8, 1);
  text += "10 20 30 40 50 60 70 80\n11,,13 /\n, , , , , , , 88\n";
  const std::string path = scratch_.writeFile(text);
  const std::vector<std::vector<double>> expectedAtEnd = {
      {10, 20, 30, 40, 50, 60, 70, 80}, {11, 20, 13, 40, 50, 60, 70, 80}, {11, 20, 13, 40, 50, 60, 70, 88}};
  for (const ChunkLayout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const Reading reading = readChunked(Track::Egi, path, layout);
    ASSERT_FALSE(reading.failed) << outcomeText(reading);
    ASSERT_EQ(35u, reading.records);
    auto record = [&](std::size_t k) {
      std::vector<double> values;
      for (std::size_t c = 0; c < 8; ++c) values.push_back(std::bit_cast<double>(reading.bits[k * 8 + c]));
      return values;
    };
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}), record(0));
    EXPECT_EQ((std::vector<double>{9, 0, 0, 4, 0, 0, 0, 8}), record(1));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(expectedAtEnd[k], record(32 + k));
    expectSameReading(readSequentially(Track::Egi, path), reading, 8);
  }
}

TEST_F(TrackReadingTest, OxtsNullsAndSlashesLeaveZeros) {
  const std::string text = plainLines(7, 20) + "1,,3 /\n" + plainLines(7, 3);
  const std::string path = scratch_.writeFile(text);
  for (const ChunkLayout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const Reading reading = readChunked(Track::Oxts, path, layout);
    ASSERT_EQ(24u, reading.records);
    for (std::size_t c = 0; c < 7; ++c) {
      const double expected = c == 0 ? 1.0 : c == 2 ? 3.0 : 0.0;
      EXPECT_EQ(expected, std::bit_cast<double>(reading.bits[20 * 7 + c]));
    }
    expectSameReading(readSequentially(Track::Oxts, path), reading, 7);
  }
}

// ---------------------------------------------------------------------------
// Both files in one reading, as the program reads them: the OXTS file to its
// end, then the EGI file (read ahead meanwhile); also one file given twice.

TEST_F(TrackReadingTest, TwoFilesInOneReading) {
  TrackLineSource source(77);
  for (int round = 0; round < 40; ++round) {
    std::string oxts;
    std::string egi;
    for (int k = source.below(200); k > 0; --k) oxts += source.anyLine(7, 60);
    for (int k = source.below(200); k > 0; --k) egi += source.anyLine(8, 60);
    const std::string oxtsPath = scratch_.writeFile(oxts);
    const std::string egiPath = round % 5 == 0 ? oxtsPath : scratch_.writeFile(egi);
    const Reading expectedOxts = readSequentially(Track::Oxts, oxtsPath);
    const Reading expectedEgi = readSequentially(Track::Egi, egiPath);
    for (const ChunkLayout& layout : kLayouts) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + describe(layout));
      OpenedReading reading({{oxtsPath, 7}, {egiPath, 8}}, layout);
      expectSameReading(expectedOxts, readTrack(Track::Oxts, oxtsPath, reading.feed(0)), 7);
      expectSameReading(expectedEgi, readTrack(Track::Egi, egiPath, reading.feed(1)), 8);
    }
  }
}

// Told after some records that no more are needed (as the EGI matching
// does), the reading stops its second thread; asked for more all the same,
// it still gives the same records.
TEST_F(TrackReadingTest, RecordsAfterStopReadingAreStillTheSame) {
  TrackLineSource source(5);
  std::string text;
  for (int k = 0; k < 300; ++k) text += source.anyLine(8, 500);
  const std::string path = scratch_.writeFile(text);
  const Reading expected = readSequentially(Track::Egi, path);
  for (const ChunkLayout& layout : kLayouts) {
    for (std::size_t stopAfter : {std::size_t{1}, std::size_t{7}, std::size_t{150}}) {
      SCOPED_TRACE(describe(layout) + ", stopped after " + std::to_string(stopAfter));
      expectSameReading(expected, readChunked(Track::Egi, path, layout, stopAfter), 8);
    }
  }
}

// A reading destroyed before any record was asked for, or after a few,
// ends its second thread.
TEST_F(TrackReadingTest, ReadingLeftEarlyEnds) {
  const std::string path = scratch_.writeFile(plainLines(7, 2000));
  for (const ChunkLayout& layout : kLayouts) {
    { OpenedReading unused({{path, 7}, {path, 7}}, layout); }
    OpenedReading reading({{path, 7}}, layout);
    InputUnit unit(kOxtsUnit, CarriageReturnRule::EndsRecordData);
    unit.attachPath(path);
    OxtsFileSource source(unit, reading.feed(0));
    OxtsFileSource::Record record{};
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(source.next(record, EndOfRecords::Allowed));
  }
}

// ---------------------------------------------------------------------------
// The library's readers, in the default layout (chunks of 512 KiB): files of
// several chunks with a line that is not plain at the start of a chunk.

// readOxtsFile or readEgiFile as a Reading (every record allowed to be the
// last).
Reading readByLibrary(Track track, const std::string& path) {
  Reading reading;
  try {
    const std::vector<double> numbers =
        track == Track::Oxts ? navsplice::readOxtsFile(path) : navsplice::readEgiFile(path);
    for (double v : numbers) reading.bits.push_back(std::bit_cast<std::uint64_t>(v));
    reading.records = numbers.size() / widthOf(track);
  } catch (const navsplice::TrackFileError& error) {
    reading.failed = true;
    reading.level = static_cast<DiagnosticLevel>(error.status());
    reading.lines = error.lines();
  }
  return reading;
}

TEST_F(TrackReadingTest, LibraryReadersGiveTheRecordsOfTheSources) {
  const std::uint64_t chunk = ChunkLayout{}.chunkBytes;
  for (Track track : {Track::Oxts, Track::Egi}) {
    const std::size_t width = widthOf(track);
    for (const char* odd : {"1,,3 /\n", "1 2\n", "1 2 x\n"}) {
      SCOPED_TRACE(std::string(nameOf(track)) + ", " + printable(odd));
      // Plain lines up to the start of chunk 2, then the odd line, then
      // plain lines to the middle of chunk 2.
      const std::string plain = plainLines(width, 30000);
      const std::size_t cut = plain.find('\n', 2 * chunk - 1) + 1;
      std::string text = plain.substr(0, cut) + odd + plain.substr(cut);
      text.resize(text.find('\n', 2 * chunk + chunk / 2) + 1);
      const std::string path = scratch_.writeFile(text);
      const Reading expected = readSequentially(track, path);
      const Reading library = readByLibrary(track, path);
      if (library.failed) {  // the library gives the diagnostic alone
        EXPECT_TRUE(expected.failed);
        EXPECT_EQ(expected.level, library.level);
        EXPECT_EQ(expected.lines, library.lines);
      } else {
        expectSameReading(expected, library, width);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Files that the connection reads alone.

TEST_F(TrackReadingTest, OnlyOrdinaryFilesAreOpenedAtOnceAndReadAhead) {
  const std::string regular = scratch_.writeFile(plainLines(7, 3));
  const std::string fifo = scratch_.freshPath("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string linkToRegular = scratch_.freshPath("link");
  ASSERT_EQ(0, ::symlink(regular.c_str(), linkToRegular.c_str()));
  OpenedReading reading({{regular, 7}, {fifo, 7}, {scratch_.path(), 7}, {linkToRegular, 7}},
                        kLayouts[0]);
  EXPECT_NE(nullptr, reading.feed(0)) << "an ordinary file";
  EXPECT_EQ(nullptr, reading.feed(1)) << "a FIFO";
  EXPECT_EQ(nullptr, reading.feed(2)) << "a directory";
  EXPECT_NE(nullptr, reading.feed(3)) << "a link to an ordinary file";
  EXPECT_THROW(navsplice::TrackFile(scratch_.freshPath("missing"), kOxtsUnit),
               navsplice::TrackFileError);
}

// ---------------------------------------------------------------------------
// Files that change.

void writeWhole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ScratchDir::writeAllOrThrow(fd, bytes);
  ::close(fd);
}

// Overwrites the file's bytes through the same inode and gives it a
// modification time far from now: a change the reading must see even when
// the size stays and the clock has not moved on.
void rewriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ScratchDir::writeAllOrThrow(fd, bytes);
  ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(bytes.size())));
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, ::futimens(fd, times));
  ::close(fd);
}

void appendTo(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ScratchDir::writeAllOrThrow(fd, bytes);
  ::close(fd);
}

struct Change {
  const char* name;
  void (*apply)(ScratchDir& scratch, const std::string& path, const std::string& old);
  bool keepsTheFile = true;  // false: the name now names another file, or none
};

std::string otherValues(const std::string& old) {
  std::string changed = old;
  for (char& c : changed) {
    if (c >= '1' && c <= '8') ++c;
  }
  return changed;
}

const Change kChanges[] = {
    {"truncated at a line start",
     [](ScratchDir&, const std::string& path, const std::string& old) {
       ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(old.find('\n', old.size() / 3) + 1)));
     }},
    {"truncated inside a line",
     [](ScratchDir&, const std::string& path, const std::string& old) {
       ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(old.size() / 2 + 3)));
     }},
    {"emptied", [](ScratchDir&, const std::string& path, const std::string&) {
       ASSERT_EQ(0, ::truncate(path.c_str(), 0));
     }},
    {"appended plain lines", [](ScratchDir&, const std::string& path, const std::string&) {
       appendTo(path, plainLines(8, 30));
     }},
    {"appended a line that is not plain", [](ScratchDir&, const std::string& path, const std::string&) {
       appendTo(path, "1 2 x\n");
     }},
    {"rewritten in place with other values",
     [](ScratchDir&, const std::string& path, const std::string& old) {
       rewriteInPlace(path, otherValues(old));
     }},
    {"rewritten in place, shorter", [](ScratchDir&, const std::string& path, const std::string& old) {
       rewriteInPlace(path, otherValues(old.substr(0, old.size() / 2)));
     }},
    {"replaced by another file", [](ScratchDir& scratch, const std::string& path, const std::string& old) {
       const std::string other = scratch.writeFile(otherValues(old) + "1 2 3 4 5 6 7 8\n");
       ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
     }, false},
    {"removed", [](ScratchDir&, const std::string& path, const std::string&) {
       ASSERT_EQ(0, ::unlink(path.c_str()));
     }, false},
};

// A change after the reading started (its second thread may have read the
// old text ahead) but before the first record: the records are those of the
// file as it is now, when it was changed in place; a file replaced or
// removed under its name is still the one opened, read whole.
TEST_F(TrackReadingTest, FileChangedBeforeTheFirstRecordIsReadAsItIsNow) {
  TrackLineSource source(11);
  std::string old;
  for (int k = 0; k < 120; ++k) old += source.plainLine(8);
  const Reading asOpened = readSequentially(Track::Egi, scratch_.writeFile(old));
  for (const Change& change : kChanges) {
    for (const ChunkLayout& layout : kLayouts) {
      SCOPED_TRACE(std::string(change.name) + ", " + describe(layout));
      const std::string path = scratch_.freshPath("egi");
      writeWhole(path, old);
      OpenedReading reading({{path, 8}}, layout);
      change.apply(scratch_, path, old);
      const Reading chunked = readTrack(Track::Egi, path, reading.feed(0));
      expectSameReading(change.keepsTheFile ? readSequentially(Track::Egi, path) : asOpened,
                        chunked, 8);
    }
  }
}

// A change between two records: the records before it are the old file's,
// and the reading ends.
TEST_F(TrackReadingTest, FileChangedBetweenRecordsEndsTheReading) {
  TrackLineSource source(12);
  std::string old;
  for (int k = 0; k < 120; ++k) old += source.plainLine(8);
  const std::string oldPath = scratch_.writeFile(old);
  const Reading before = readSequentially(Track::Egi, oldPath);
  for (const Change& change : kChanges) {
    for (const ChunkLayout& layout : kLayouts) {
      for (std::size_t after : {std::size_t{1}, std::size_t{30}}) {
        SCOPED_TRACE(std::string(change.name) + " after " + std::to_string(after) +
                     " records, " + describe(layout));
        const std::string path = scratch_.freshPath("egi");
        writeWhole(path, old);
        OpenedReading reading({{path, 8}}, layout);
        InputUnit unit(kEgiUnit, CarriageReturnRule::EndsRecordData);
        unit.attachPath(path);
        EgiFileSource egi(unit, reading.feed(0));
        EgiFileSource::Record record{};
        std::size_t k = 0;
        for (; k < after; ++k) {
          ASSERT_TRUE(egi.next(record, EndOfRecords::Allowed));
          for (std::size_t c = 0; c < 8; ++c) {
            ASSERT_EQ(before.bits[k * 8 + c], std::bit_cast<std::uint64_t>(record[c]));
          }
        }
        change.apply(scratch_, path, old);
        try {
          while (egi.next(record, EndOfRecords::Allowed)) ++k;
        } catch (const RunFailure&) {
        }
      }
    }
  }
}

// A file changed over and over by another thread while it is read.
TEST_F(TrackReadingTest, FileChangedWhileItIsReadEndsTheReading) {
  TrackLineSource source(13);
  std::string old;
  for (int k = 0; k < 400; ++k) old += source.anyLine(8, 300);
  for (const ChunkLayout& layout : kLayouts) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + describe(layout));
      const std::string path = scratch_.freshPath("egi");
      writeWhole(path, old);
      std::atomic<bool> readingDone{false};
      std::thread changer([&, round] {
        TrackLineSource changes(static_cast<std::uint64_t>(round) * 1000 + layout.chunkBytes);
        for (int n = 0; n < 200 && !readingDone; ++n) {
          switch (changes.below(4)) {
            case 0:
              (void)::truncate(path.c_str(), changes.below(static_cast<int>(old.size())));
              break;
            case 1: {
              const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
              if (fd >= 0) {
                const std::string line = changes.anyLine(8, 10);
                (void)::write(fd, line.data(), line.size());
                ::close(fd);
              }
              break;
            }
            case 2: {
              const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd >= 0) {
                const std::string bytes = otherValues(old).substr(0, static_cast<std::size_t>(changes.below(static_cast<int>(old.size()))));
                (void)::pwrite(fd, bytes.data(), bytes.size(), changes.below(400));
                ::close(fd);
              }
              break;
            }
            default:
              std::this_thread::yield();
          }
        }
      });
      Reading chunked;
      {
        OpenedReading reading({{path, 8}}, layout);
        chunked = readTrack(Track::Egi, path, reading.feed(0));
      }
      readingDone = true;
      changer.join();
      EXPECT_EQ(chunked.records * 8, chunked.bits.size());
    }
  }
}

}  // namespace
