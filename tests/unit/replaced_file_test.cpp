// Tests of files replaced whole: the name shows the former file until the
// commit, the new file after it; nothing is left behind otherwise.
#include "textio/replaced_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "support/scratch_files.hpp"

namespace {

namespace fs = std::filesystem;
using navsplice::testsupport::ScratchDir;
using navsplice::textio::ReplacedFile;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// shows that the file exists.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts dot files too, so a temporary file left beside the target raises the count above 1.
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
    // The inner block ends the object's life without a commit, so its destructor has run before
    // the folder is checked.
    ReplacedFile file(path);
    file.write("new", 3);
  }
  EXPECT_EQ(contentOf(path), "former");
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
  ReplacedFile discarded(scratch.path() + "/other.coo");
  // The object is still alive at the next check, so discard itself, not the destructor, must have
  // removed the temporary file.
  discarded.discard();
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
}

TEST(ReplacedFile, GetsTheModeOfANewFileAndReplacesALinkItself) {
  ScratchDir scratch;
  const std::string target = scratch.path() + "/target";
  { std::ofstream(target) << "keep"; }
  const std::string link = scratch.path() + "/link.coo";
  fs::create_symlink(target, link);
  // The mask belongs to the whole process, so it is set before the file is created and put back
  // after the commit. Under 027 a new file asked for as 0666 gets 0640.
  const mode_t mask = ::umask(027);
  ReplacedFile file(link);
  file.write("new", 3);
  file.commit();
  ::umask(mask);
  struct stat status {};
  // lstat does not follow links: had the link survived, S_ISREG would be false here.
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

// The hidden temporary name is longer than the final one: where the final
// name comes near the longest a folder takes (NAME_MAX, 255 bytes), the
// temporary name keeps only the start of it, cut where a UTF-8 character
// begins. Every name that fits is written; a longer one is refused before
// anything is made.
TEST(ReplacedFile, EveryNameThatFitsTheFolderIsWritten) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  std::string accents;
  for (int k = 0; k < 127; ++k) accents += e;
  const std::vector<std::string> names{
      "a", std::string(247, 'n'), std::string(248, 'n'), std::string(254, 'n'),
      std::string(NAME_MAX, 'n'), accents + "a", "a" + accents};
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name.substr(0, 12));
    ScratchDir scratch;
    const std::string path = scratch.path() + "/" + name;
    ReplacedFile first(path);
    ReplacedFile second(path);  // created exclusively: another name
    const std::string temporary = fs::path(first.temporaryPath()).filename().string();
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    EXPECT_EQ(temporary.front(), '.');
    EXPECT_LE(temporary.size(), std::size_t{NAME_MAX});
    // The start of the name, whole characters, and the random part.
    const std::string kept = temporary.substr(1, temporary.size() - 8);
    EXPECT_EQ(name.substr(0, kept.size()), kept);
    EXPECT_TRUE(kept.size() == name.size() || (name[kept.size()] & 0xC0) != 0x80) << temporary;
    EXPECT_EQ(kept.size(), std::min(name.size(), std::size_t{NAME_MAX} - 8) -
                               (name == accents + "a" ? 1 : 0));
    first.write("new", 3);
    first.commit();
    second.discard();
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(entriesIn(scratch.path()), 1u);
  }
  ScratchDir scratch;
  try {
    ReplacedFile file(scratch.path() + "/" + std::string(NAME_MAX + 1, 'n'));
    ADD_FAILURE() << "a name longer than the folder takes was taken";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENAMETOOLONG);
  }
  EXPECT_EQ(entriesIn(scratch.path()), 0u);
}

}  // namespace
