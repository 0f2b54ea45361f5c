// A fresh folder for one test, one run or one fuzz input, removed with
// everything in it when the owner lets it go. Shared by the unit tests, the
// end-to-end and property tests and the whole-run fuzzer.
//
// Setting the environment variable NAVSPLICE_KEEP_SCRATCH (any value) keeps
// every scratch folder for a look afterwards; keep() keeps a single one.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace navsplice::testsupport {

namespace fs = std::filesystem;

inline constexpr const char* kKeepScratchVariable = "NAVSPLICE_KEEP_SCRATCH";

// Removes `path` and everything below it, also folders whose permissions
// a test took away. Never throws: a folder that cannot go is left.
inline void removeTree(const fs::path& path) {
  std::error_code failed;
  fs::remove_all(path, failed);
  if (!failed) return;
  // Give every folder back its owner's permissions, then try once more.
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
  }
  fs::remove_all(path, ignored);
}

// The names directly inside `folder` (none when it does not exist).
inline std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class ScratchFolder {
 public:
  // Creates $TMPDIR/<prefix>-XXXXXX (/tmp when TMPDIR is unset or empty).
  explicit ScratchFolder(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                          std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a scratch folder " + pattern);
    }
    path_ = pattern;
    keep_ = std::getenv(kKeepScratchVariable) != nullptr;
  }
  ~ScratchFolder() {
    if (!keep_) removeTree(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

  // A new empty folder `name` inside, replacing whatever had that name.
  fs::path freshSubfolder(const fs::path& name) const {
    const fs::path folder = path_ / name;
    removeTree(folder);
    fs::create_directory(folder);
    return folder;
  }

  void keep() { keep_ = true; }

 private:
  fs::path path_;
  bool keep_ = false;
};

}  // namespace navsplice::testsupport
