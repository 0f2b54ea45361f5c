#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/track_files.hpp"

namespace navsplice::formats {

// A track file whose plain lines are read ahead: an ordinary file opened for
// reading (anything else, or -1, is left to its connection), and the count
// of numbers of its records.
struct TrackFileToRead {
  int fd;
  std::size_t recordWidth;
};

class ChunkedFile;

// How the text is cut: chunks of chunkBytes, whose last line may end up to
// lineSlack bytes past the chunk (a longer one there is left to the
// connection); at most chunksAhead chunks parsed ahead of the one delivered
// last. Tests use small chunks to put many boundaries in a small file.
struct ChunkLayout {
  std::uint64_t chunkBytes = 512 * 1024;
  std::uint64_t lineSlack = 64 * 1024;
  std::size_t chunksAhead = 3;  // 1.5 MiB of text a file
};

// Reads the plain lines of track files in chunks of their text, on this
// thread and a second one, the files one after the other. A chunk is cut at
// line ends; chunks are parsed in any order and delivered in file order, up
// to the first line that is not plain, where the file's connection takes
// over. Only ordinary files are read so (a pipe is read by its connection
// alone, once), through the caller's descriptor, read with pread, so a file
// that shrinks while it is read only ends the plain lines early; the
// connection then reads on through the same descriptor. At most a bounded
// stretch of text is read ahead of what was delivered.
class TrackFileReading {
 public:
  // The descriptors stay the caller's, open while this reads them. With
  // less than two chunks of text in all, no second thread is started.
  explicit TrackFileReading(const std::vector<TrackFileToRead>& files, ChunkLayout layout = {});
  ~TrackFileReading();
  TrackFileReading(const TrackFileReading&) = delete;
  TrackFileReading& operator=(const TrackFileReading&) = delete;

  // The plain records of files[k], or nullptr when its connection reads it
  // alone.
  PlainRecordFeed* feed(std::size_t k);

 private:
  friend class ChunkedFile;
  void readOnSecondThread();
  void stop();

  ChunkLayout layout_;
  std::vector<std::unique_ptr<ChunkedFile>> files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace navsplice::formats
