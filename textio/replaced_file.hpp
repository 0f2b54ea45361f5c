#pragma once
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
  // Closes the file and renames it over its name; raises std::system_error
  // (the temporary file is then removed).
  void commit();
  // Removes the temporary file now.
  void discard();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace navsplice::textio
