#pragma once
#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drape/capacity.hpp"
#include "drape/track_files.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::drape::parallel {

// The records of an EGI file in file order, exactly as reading them one by
// one from the run's connection would give them. When the file is an
// ordinary file that the run does not write, it is read ahead on a second
// thread, through a connection of its own, from the moment reading ahead
// starts (while the OXTS track loads). The records read ahead are used only
// when the file is unchanged when the first record is asked for (same file,
// size and times); otherwise the run's own connection opens and reads it
// then, as it does without reading ahead. A failure of the reading ahead is
// held back and raised only when the record where it happened is asked for,
// so the run sees the same records, diagnostics and order either way.
class ReadAheadEgiSource final : public RecordSource<kEgiRecordWidth> {
 public:
  explicit ReadAheadEgiSource(textio::InputUnit& file) : file_(file), direct_(file) {}
  ~ReadAheadEgiSource() override;
  ReadAheadEgiSource(const ReadAheadEgiSource&) = delete;
  ReadAheadEgiSource& operator=(const ReadAheadEgiSource&) = delete;

  // Starts reading ahead unless the file is not an ordinary file or is one
  // of `outputPaths` (which the run writes while it reads).
  void startReadingAhead(const std::vector<std::string>& outputPaths);

  bool next(EgiRecord& record, textio::EndOfData endOfData) override;

 private:
  using Chunk = std::vector<EgiRecord>;
  static constexpr std::size_t kChunkRecords = 4096;
  // Room for a whole track's worth of records, so that the reading ahead
  // can finish while the OXTS track loads; beyond that it waits.
  static constexpr std::size_t kMaxQueuedChunks = maxn / kChunkRecords + 2;

  void readAhead();
  bool readAheadStillValid() const;
  void stopReadingAhead();
  void publish(Chunk& chunk);
  bool takeChunk();  // false when nothing is left; the outcome is then known
  bool nextReadAhead(EgiRecord& record);

  textio::InputUnit& file_;
  EgiFileSource direct_;
  bool firstAsked_ = false;
  std::unique_ptr<textio::InputUnit> aheadFile_;
  struct stat aheadStatus_ {};
  bool readingAhead_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
  bool finished_ = false;       // the reader has published everything
  bool stopAsked_ = false;      // the run needs no more records
  std::exception_ptr failure_;  // how the reading ended, if not at the end of data
  Chunk current_;
  std::size_t next_ = 0;
};

}  // namespace navsplice::drape::parallel
