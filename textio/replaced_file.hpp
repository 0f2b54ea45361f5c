#pragma once
#include <cstdint>
#include <string>

namespace navsplice::textio {

// An output file written under a temporary name beside its own and put in
// place by a rename only when committed, so that a reader of the name sees
// the former file or the whole new one, never a part. The temporary file is
// created exclusively under a hidden name nobody can guess (mkostemp), with
// the permissions a new file gets (0666 less the umask); whatever is at the
// final name is replaced, a symbolic link included (not followed). Unless
// committed, the temporary file is removed when this goes.
//
// Several files that go together are finished one after the other and put
// in place only once every one of them is finished: a failure of any of
// them (a full disk or a quota seen only at the close) then leaves every
// former file as it was.
class ReplacedFile {
 public:
  // Raises std::system_error (with the failed operation in what()) when the
  // temporary file cannot be made, when `path` is a folder (EISDIR) or when
  // its file name is longer than its folder takes (ENAMETOOLONG).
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
  // Closes the file, once the writing to disk started on it is under way;
  // raises std::system_error (the temporary file is then removed). A second
  // call does nothing.
  void finish();
  // Renames the finished file over its name; raises std::system_error (the
  // temporary file is then removed).
  void putInPlace();
  // finish() and putInPlace(), for a file that goes alone.
  void commit();
  // Removes the temporary file now.
  void discard();

 private:
  [[noreturn]] void failAndDiscard(const std::string& what);
  void waitForWriteBack();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::uint64_t writeBackStarted_ = 0;  // bytes whose writing to disk was started
};

}  // namespace navsplice::textio
