// Tests of files replaced whole: the name shows the former file until the
// commit, the new file after it; nothing is left behind otherwise.
#include "textio/replaced_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/scratch_files.hpp"

namespace {

namespace fs = std::filesystem;
using navsplice::testsupport::ScratchDir;
using navsplice::textio::ReplacedFile;

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t entriesIn(const std::string& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplacedFile, TheNameShowsTheFormerFileUntilTheCommit) {
  ScratchDir scratch;
  const std::string path = scratch.path() + "/out.coo";
  { std::ofstream(path) << "former"; }
  ReplacedFile file(path);
  EXPECT_EQ(fs::path(file.temporaryPath()).parent_path(), fs::path(path).parent_path());
  EXPECT_EQ(fs::path(file.temporaryPath()).filename().string().front(), '.');
  file.write("new", 3);
  EXPECT_EQ(contentOf(path), "former");
  file.commit();
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
}

TEST(ReplacedFile, WithoutACommitNothingChangesAndNothingStays) {
  ScratchDir scratch;
  const std::string path = scratch.path() + "/out.coo";
  { std::ofstream(path) << "former"; }
  {
    ReplacedFile file(path);
    file.write("new", 3);
  }
  EXPECT_EQ(contentOf(path), "former");
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
  ReplacedFile discarded(scratch.path() + "/other.coo");
  discarded.discard();
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
}

TEST(ReplacedFile, GetsTheModeOfANewFileAndReplacesALinkItself) {
  ScratchDir scratch;
  const std::string target = scratch.path() + "/target";
  { std::ofstream(target) << "keep"; }
  const std::string link = scratch.path() + "/link.coo";
  fs::create_symlink(target, link);
  const mode_t mask = ::umask(027);
  ReplacedFile file(link);
  file.write("new", 3);
  file.commit();
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(contentOf(target), "keep");
}

TEST(ReplacedFile, AFolderThatCannotHoldItIsAnError) {
  ScratchDir scratch;
  EXPECT_THROW(ReplacedFile(scratch.path() + "/missing/out.coo"), std::system_error);
}

// A folder at the name could not be renamed over: refused at once, with no
// temporary file left.
TEST(ReplacedFile, AFolderAtTheNameIsRefusedBeforeWriting) {
  ScratchDir scratch;
  fs::create_directory(scratch.path() + "/out.coo");
  try {
    ReplacedFile file(scratch.path() + "/out.coo");
    ADD_FAILURE() << "a folder was taken for a file";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EISDIR);
  }
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
  EXPECT_TRUE(fs::is_directory(scratch.path() + "/out.coo"));
}

}  // namespace
