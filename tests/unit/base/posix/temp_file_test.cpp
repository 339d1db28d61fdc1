#include "base/posix/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStem = ".tool.update-";

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "velarind-temp-file-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void touch(const std::string& name) const { std::ofstream(path_ / name) << "leftover"; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(path_)) out.insert(entry.path().filename().string());
    return out;
  }

 private:
  fs::path path_;
};

bool locked_by_someone(const fs::path& path) {
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

TEST(TempFile, CreatesAnEmptyPrivateFileThatStaysLockedWhileOpen) {
  TempFolder folder;
  auto temp = posix::create_locked_temp(folder.path(), kStem);
  ASSERT_TRUE(temp.has_value()) << temp.error();
  EXPECT_EQ(temp->path.parent_path(), folder.path());
  EXPECT_TRUE(temp->path.filename().string().starts_with(kStem));
  EXPECT_EQ(temp->path.filename().string().size(), kStem.size() + 6);
  EXPECT_EQ(fs::file_size(temp->path), 0u);
  EXPECT_EQ(fs::status(temp->path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(::fcntl(temp->fd.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(locked_by_someone(temp->path));

  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 0u);
  EXPECT_TRUE(fs::exists(temp->path));

  temp->fd.reset();
  EXPECT_FALSE(locked_by_someone(temp->path));
}

TEST(TempFile, RemovesOnlyUnlockedFilesOfTheStemsShape) {
  TempFolder folder;
  const std::string kept[] = {
      "tool",                      // the target itself
      ".tool.update-",             // the stem alone
      ".tool.update-abc12",        // five characters
      ".tool.update-abc1234",      // seven
      ".tool.update-abc-12",       // not letters and digits
      ".other.update-abc123",      // another stem
      ".window-state.json.abc123",
  };
  for (const auto& name : kept) folder.touch(name);
  folder.touch(".tool.update-abc123");
  folder.touch(".tool.update-ZZZ999");
  fs::create_directory(folder.path() / ".tool.update-dir123");
  fs::create_symlink(folder.path() / "tool", folder.path() / ".tool.update-lnk123");
  auto live = posix::create_locked_temp(folder.path(), kStem);
  ASSERT_TRUE(live.has_value());

  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 2u);

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert({".tool.update-dir123", ".tool.update-lnk123", live->path.filename().string()});
  EXPECT_EQ(folder.names(), expected);
}

TEST(TempFile, ALeftoverOfAKilledWriterIsRemovedOnceItsProcessIsGone) {
  TempFolder folder;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto temp = posix::create_locked_temp(folder.path(), kStem);
    const char byte = temp ? 'y' : 'n';
    (void)::write(ready[1], &byte, 1);
    ::pause();  // killed here, mid-write as far as anyone can tell
    std::_Exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');

  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 0u) << "the writer is still running";
  EXPECT_EQ(folder.names().size(), 1u);

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 1u);
  EXPECT_TRUE(folder.names().empty());
}

TEST(TempFile, AMissingFolderIsAnErrorAndNothingToClean) {
  const fs::path missing = fs::temp_directory_path() / "velarind-no-such-folder" / "below";
  auto temp = posix::create_locked_temp(missing, kStem);
  ASSERT_FALSE(temp.has_value());
  EXPECT_EQ(temp.error(), ENOENT);
  EXPECT_EQ(posix::remove_stale_temps(missing, kStem), 0u);
}

}  // namespace
