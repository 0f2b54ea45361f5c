#include "formats/track_texts.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "formats/number_text.hpp"
#include "parallel/halves.hpp"

namespace navsplice::formats {
namespace {

// Rows whose texts are made at once: a run up to this long is made once
// for all its sections (a gx:Track lists its rows three times).
constexpr std::size_t kWindowRows = 16384;
// Rows whose lines are composed at once, then handed to the files.
constexpr std::size_t kChunkRows = 4096;
// The most a row's texts take, with the room a number's writer needs.
constexpr std::size_t kRowTextRoom = 7 * 24 + 2 * 36 + UtcClock::kTextLength + kNumberTextRoom;
// Bytes of text per row, to judge whether a window is worth two cores.
constexpr std::size_t kTextBytesPerRow = 100;

// The numbers of a row: its time, then its values (RowField's first
// fields, in channel order).
constexpr std::size_t kRowNumbers = 1 + kChannelCount;

std::uint8_t flagsOf(const ChannelValues& values, bool hasUtc) {
  const bool position = std::isfinite(channel(values, Channel::Lat)) &&
                        std::isfinite(channel(values, Channel::Lon)) &&
                        std::isfinite(channel(values, Channel::Height));
  bool all = position;
  for (double value : values) all = all && std::isfinite(value);
  return static_cast<std::uint8_t>((position ? RowText::kPositionFinite : 0) |
                                   (all ? RowText::kAllFinite : 0) |
                                   (hasUtc ? RowText::kHasUtc : 0));
}

void count(RunFigures& figures, std::size_t row, std::uint8_t flags) {
  if ((flags & RowText::kPositionFinite) == 0) return;
  if (figures.positions++ == 0) figures.firstPosition = row;
  if ((flags & RowText::kHasUtc) != 0) {
    ++figures.timedPositions;
    if ((flags & RowText::kAllFinite) != 0) ++figures.placedWithAngles;
  }
}

// Makes the texts of the rows of a window, on two cores.
class RowTextMaker {
 public:
  RowTextMaker(const MergedRows& rows, const TimeColumns& times, unsigned fields)
      : rows_(rows),
        times_(times),
        fields_(fields),
        withUtc_((fields & fieldBit(RowField::Utc)) != 0 && times.clock().has_value()) {}

  // The texts of rows [from, to) of the run.
  std::span<const RowText> make(const Run& run, std::size_t from, std::size_t to) {
    const std::size_t count = to - from;
    texts_.resize(count);
    for (TextBuffer& text : text_) {
      text.clear();
      text.reserve(((count + 1) / 2 + 1) * kRowTextRoom + RowText::kFieldCopy);
    }
    parallel::inTwoHalves(count, count * kTextBytesPerRow, [&](std::size_t begin, std::size_t end) {
      TextBuffer& text = text_[halfOf(end, count)];
      UtcClock::LastDay lastDay;
      char* out = text.room(0);
      for (std::size_t i = begin; i < end; ++i) {
        out = makeRow(run.row(from + i), out, texts_[i], lastDay);
      }
      text.commit(out);
    });
    return texts_;
  }

  // The figures of a run, from its values alone.
  RunFigures figures(const Run& run) const {
    RunFigures figures;
    const std::optional<UtcClock>& clock = times_.clock();
    for (std::size_t i = run.first; i < run.end; ++i) {
      const MergedRows::Row row = run.row(i);
      const bool hasUtc = withUtc_ && clock->hasTime(rows_.time(row));
      count(figures, i, flagsOf(rows_.values(row), hasUtc));
    }
    return figures;
  }

 private:
  char* makeRow(MergedRows::Row row, char* out, RowText& text, UtcClock::LastDay& lastDay) const {
    const double time = rows_.time(row);
    ChannelValues values = rows_.values(row);
    values[static_cast<std::size_t>(Channel::Heading)] =
        headingIn0To360(channel(values, Channel::Heading));
    char* const start = out;
    text.text = start;
    const auto end = [&](RowField field) {
      text.ends[static_cast<std::size_t>(field)] = static_cast<std::uint16_t>(out - start);
    };
    // The numbers wanted, written together; a field not wanted is empty.
    double numbers[kRowNumbers];
    std::size_t wanted[kRowNumbers];
    std::size_t count = 0;
    for (std::size_t f = 0; f < kRowNumbers; ++f) {
      if (!wants(static_cast<RowField>(f))) continue;
      numbers[count] = f == 0 ? time : values[f - 1];
      wanted[count++] = f;
    }
    char* ends[kRowNumbers];
    writeShortestEach(out, std::span<const double>(numbers, count), ends);
    for (std::size_t f = 0, next = 0; f < kRowNumbers; ++f) {
      if (next < count && wanted[next] == f) out = ends[next++];
      end(static_cast<RowField>(f));
    }
    for (std::size_t k = 0; k < TimeColumns::kMostBases; ++k) {
      const RowField field = k == 0 ? RowField::Base0 : RowField::Base1;
      if (wants(field) && k < times_.baseCount()) out = times_.writeBase(out, k, time);
      end(field);
    }
    bool hasUtc = false;
    if (withUtc_) {
      if (char* utcEnd = times_.clock()->writeUtc(out, time, lastDay)) {
        out = utcEnd;
        hasUtc = true;
      }
    }
    end(RowField::Utc);
    text.flags = flagsOf(values, hasUtc);
    return out;
  }

  bool wants(RowField field) const { return (fields_ & fieldBit(field)) != 0; }

  const MergedRows& rows_;
  const TimeColumns& times_;
  unsigned fields_;
  bool withUtc_;
  std::vector<RowText> texts_;
  TextBuffer text_[2];
};

// Composes the lines of the writers from the texts, a chunk at a time on
// two cores, and hands them to each writer's file in order.
class Composer {
 public:
  explicit Composer(std::span<TrackTextWriter* const> writers)
      : writers_(writers), lines_(2 * writers.size()) {}

  void compose(int section, const Run& run, const RunFigures& figures, std::size_t first,
               std::span<const RowText> texts) {
    for (std::size_t from = 0; from < texts.size(); from += kChunkRows) {
      const std::size_t count = std::min(kChunkRows, texts.size() - from);
      const std::span<const RowText> chunk = texts.subspan(from, count);
      const auto composeHalf = [&](std::size_t begin, std::size_t end) {
        const int half = halfOf(end, count);
        for (std::size_t w = 0; w < writers_.size(); ++w) {
          if (section >= writers_[w]->sections()) continue;
          writers_[w]->composeRows(section, run, figures, first + from + begin,
                                   chunk.subspan(begin, end - begin), lines_[2 * w + half]);
        }
      };
      parallel::inTwoHalves(count, count * kTextBytesPerRow, composeHalf);
      for (std::size_t w = 0; w < writers_.size(); ++w) {
        for (int half = 0; half < 2; ++half) {
          TextBuffer& lines = lines_[2 * w + half];
          writers_[w]->output().append(lines.view());
          lines.clear();
        }
      }
    }
  }

 private:
  std::span<TrackTextWriter* const> writers_;
  std::vector<TextBuffer> lines_;  // two for each writer
};

}  // namespace

void writeTrackTexts(const MergedRows& rows, std::span<const Gap> gaps, const TimeColumns& times,
                     std::span<TrackTextWriter* const> writers) {
  unsigned fields = 0;
  int sections = 1;
  for (const TrackTextWriter* writer : writers) {
    fields |= writer->fields(times);
    sections = std::max(sections, writer->sections());
  }
  const TrackTextContext context{rows, times};
  RowTextMaker maker(rows, times, fields);
  Composer composer(writers);
  for (TrackTextWriter* writer : writers) writer->begin(context);
  for (const Run& run : runsOf(rows, gaps)) {
    // A run that fits a window is made once; a longer one is made again
    // for each section (after its figures, from its values alone).
    const bool oneWindow = run.size() <= kWindowRows;
    std::span<const RowText> texts;
    RunFigures figures;
    if (oneWindow) {
      texts = maker.make(run, run.first, run.end);
      for (std::size_t i = 0; i < texts.size(); ++i) count(figures, run.first + i, texts[i].flags);
    } else {
      figures = maker.figures(run);
    }
    for (TrackTextWriter* writer : writers) writer->beginRun(context, run, figures);
    for (int section = 0; section < sections; ++section) {
      for (std::size_t from = run.first; from < run.end; from += kWindowRows) {
        const std::size_t to = std::min(run.end, from + kWindowRows);
        if (!oneWindow) texts = maker.make(run, from, to);
        composer.compose(section, run, figures, from, texts);
      }
    }
    for (TrackTextWriter* writer : writers) writer->endRun(context, run, figures);
  }
  for (TrackTextWriter* writer : writers) {
    writer->end(context);
    writer->output().finish();
  }
}

namespace {

// Whether any of the writers has files to write besides its track.
bool anyFilesAfterTrack(std::span<TrackTextWriter* const> writers) {
  for (const TrackTextWriter* writer : writers) {
    if (writer->hasFilesAfterTrack()) return true;
  }
  return false;
}

// Runs here() and, on the second core meanwhile, the other files of the
// writers (each file is written by one thread, in order).
void besideFilesAfterTrack(const MergedRows& rows, std::span<const Gap> gaps,
                           std::span<TrackTextWriter* const> writers,
                           const std::function<void()>& here) {
  if (!anyFilesAfterTrack(writers)) {
    here();
    return;
  }
  parallel::sideBySide(rows.size() * kTextBytesPerRow, here, [&] {
    for (TrackTextWriter* writer : writers) writer->afterTrack(rows, gaps);
  });
}

class JoinedWriters final : public OutputWriter {
 public:
  JoinedWriters(std::vector<std::unique_ptr<OutputWriter>> writers, const OutputSettings& settings)
      : writers_(std::move(writers)), settings_(settings) {
    for (const auto& writer : writers_) {
      if (auto* trackText = dynamic_cast<TrackTextWriter*>(writer.get())) {
        trackTexts_.push_back(trackText);
      }
    }
  }

  void matched(TrackView egi, TrackView rawDifferences, bool readingEndedEarly) override {
    for (const auto& writer : writers_) writer->matched(egi, rawDifferences, readingEndedEarly);
  }

  void merged(const MergedRows& rows, std::span<const Gap> gaps,
              const MergeSummary& summary) override {
    besideFilesAfterTrack(rows, gaps, trackTexts_, [&] {
      bool tracksWritten = false;
      for (const auto& writer : writers_) {
        if (dynamic_cast<TrackTextWriter*>(writer.get()) == nullptr) {
          writer->merged(rows, gaps, summary);
        } else if (!tracksWritten) {
          const TimeColumns times(settings_, TimeColumns::Tracks::OxtsAndEgi);
          writeTrackTexts(rows, gaps, times, trackTexts_);
          tracksWritten = true;
        }
      }
    });
  }

 private:
  std::vector<std::unique_ptr<OutputWriter>> writers_;
  std::vector<TrackTextWriter*> trackTexts_;
  OutputSettings settings_;
};

}  // namespace

void TrackTextWriter::merged(const MergedRows& rows, std::span<const Gap> gaps,
                             const MergeSummary& /*summary*/) {
  TrackTextWriter* self = this;
  const std::span<TrackTextWriter* const> writers(&self, 1);
  besideFilesAfterTrack(rows, gaps, writers, [&] {
    const TimeColumns times(settings_, TimeColumns::Tracks::OxtsAndEgi);
    writeTrackTexts(rows, gaps, times, writers);
  });
}

std::unique_ptr<OutputWriter> joinWriters(std::vector<std::unique_ptr<OutputWriter>> writers,
                                          const OutputSettings& settings) {
  return std::make_unique<JoinedWriters>(std::move(writers), settings);
}

}  // namespace navsplice::formats
