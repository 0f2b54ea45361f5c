#pragma once
#include <cstdint>
#include <string>

namespace navsplice::textio {

// An output file written under a temporary name beside its own and put in
// place by a rename only when committed, so that a reader of the name sees
// the former file or the whole new one, never a part. The temporary file is
// created exclusively under a name nobody can guess (mkostemp), with the
// permissions a new file gets (0666 less the umask); whatever is at the
// final name is replaced, a symbolic link included (not followed). Unless
// committed, the temporary file is removed when this goes.
class ReplacedFile {
 public:
  // Raises std::system_error (with the failed operation in what()) when the
  // temporary file cannot be made, or when `path` is a folder (EISDIR).
  explicit ReplacedFile(std::string path);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }
  int descriptor() const { return fd_; }

  // Writes every byte at the end; raises std::system_error on failure.
  void write(const char* bytes, std::size_t size);
  // The first `bytes` bytes are written (through the descriptor): starts
  // the writing of them to disk in the background, a step of several MiB at
  // a time. Otherwise the rename over a former file starts it for the whole
  // file at once (ext4's replace-via-rename heuristic) and waits for the
  // disk's queue.
  void startWritingBack(std::uint64_t bytes);
  // Closes the file and renames it over its name; raises std::system_error
  // (the temporary file is then removed).
  void commit();
  // Removes the temporary file now.
  void discard();

 private:
  std::string path_;
  void waitForWriteBack();
  std::string temporary_;
  int fd_ = -1;
  std::uint64_t writeBackStarted_ = 0;  // bytes whose writing to disk was started
};

}  // namespace navsplice::textio
