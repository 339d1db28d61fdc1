/*
 * Tests the locked temporary files in a folder and the replacement of a file through one.
 * create_locked_temp makes a private file named by a stem plus six characters and holds a lock on
 * it. remove_stale_temps deletes only unlocked regular files of that exact shape, which is how a
 * live writer's file survives while a dead one's is removed. replace_file is checked for the
 * contents and mode it leaves, for its error texts, for what it leaves behind, and, through the
 * step callback, for the state of the target and the temporary at each step.
 */
#include "base/posix/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/replace_steps.h"
#include "tests/support/umask_scope.h"

namespace {

namespace fs = std::filesystem;
using test_support::locked_by_someone;

// The stem that every temporary in these tests is named with. A removable name is this stem
// followed by exactly six letters or digits.
constexpr std::string_view kStem = ".tool.update-";

// Each test gets its own folder, so the counts from remove_stale_temps and the listings from
// names() only ever see that test's files.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "velarind-temp-file-XXXXXX").string();
    // mkdtemp replaces the X's in place and returns the same buffer, so `templ` must be a writable
    // copy.
    path_ = ::mkdtemp(templ.data());
  }
  // Removes the folder recursively, which also clears files that a test leaves behind after an
  // assertion returns early.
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

TEST(TempFile, CreatesAnEmptyPrivateFileThatStaysLockedWhileOpen) {
  TempFolder folder;
  auto temp = posix::create_locked_temp(folder.path(), kStem);
  ASSERT_TRUE(temp.has_value()) << temp.error();
  EXPECT_EQ(temp->path.parent_path(), folder.path());
  EXPECT_TRUE(temp->path.filename().string().starts_with(kStem));
  // The name is the stem plus six characters, the same shape that remove_stale_temps looks for.
  EXPECT_EQ(temp->path.filename().string().size(), kStem.size() + 6);
  EXPECT_EQ(fs::file_size(temp->path), 0u);
  // Checks only the permission bits: read and write for the owner and nothing else.
  EXPECT_EQ(fs::status(temp->path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The descriptor must not be inherited across exec.
  EXPECT_TRUE(::fcntl(temp->fd.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(locked_by_someone(temp->path));

  // The file has the removable shape but is locked through `temp->fd`, so nothing is removed.
  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 0u);
  EXPECT_TRUE(fs::exists(temp->path));

  // Closing the only descriptor releases the lock, since the lock belongs to that open file
  // description.
  temp->fd.reset();
  EXPECT_FALSE(locked_by_someone(temp->path));
}

// Of all the names created here, only the two unlocked regular files with exactly six letters or
// digits after the stem are removed. The directory and the symlink with that shape, and the live
// locked file, all stay.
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
  // The symlink points at the target, so removing by name must not follow it or treat it as a
  // regular file.
  fs::create_symlink(folder.path() / "tool", folder.path() / ".tool.update-lnk123");
  auto live = posix::create_locked_temp(folder.path(), kStem);
  ASSERT_TRUE(live.has_value());

  // The two removed files are ".tool.update-abc123" and ".tool.update-ZZZ999".
  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 2u);

  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert({".tool.update-dir123", ".tool.update-lnk123", live->path.filename().string()});
  EXPECT_EQ(folder.names(), expected);
}

// A child process makes the temporary and then waits forever while holding the lock. The parent
// checks that the file survives while the child lives and is removed once the kernel has dropped
// the child's lock.
TEST(TempFile, ALeftoverOfAKilledWriterIsRemovedOnceItsProcessIsGone) {
  TempFolder folder;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The pipe byte tells the parent that the temporary exists and is locked before it checks, and
  // 'n' reports a failure without any hang.
  if (child == 0) {
    auto temp = posix::create_locked_temp(folder.path(), kStem);
    const char byte = temp ? 'y' : 'n';
    (void)::write(ready[1], &byte, 1);
    ::pause();  // killed here, mid-write as far as anyone can tell
    // Ends the child without unwinding its copy of the test, so the child never runs the folder's
    // destructor or gtest's exit handlers.
    std::_Exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');

  // The only entry is the child's temporary, which is still locked.
  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 0u) << "the writer is still running";
  EXPECT_EQ(folder.names().size(), 1u);

  ::kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child is reaped makes sure its descriptors, and with them its lock, are gone
  // before the next count.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(posix::remove_stale_temps(folder.path(), kStem), 1u);
  EXPECT_TRUE(folder.names().empty());
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Views the text's characters as bytes without copying them, which is the span form that
// replace_file takes.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // Keeps the permission, setuid, setgid and sticky bits, and returns 0 when stat fails, which
  // never matches a mode asked for in these tests.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFile, WritesTheWholeFileWithItsModeAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    const char* old_contents;  // none: no file before
    std::string_view contents;
    mode_t mode;
  } cases[] = {
      {"a new private file", nullptr, "{\"main\":{}}", 0600},
      {"an executable over a readable file", "old", std::string_view("\x7f" "ELF\0\1", 6), 0755},
      {"an empty file over a large one", "a large old file", "", 0644},
  };
  // With umask 077, a mode of 0755 would come out as 0700 if it were only applied by the
  // umask-filtered create, so an exact match shows the mode is set as asked.
  const test_support::UmaskScope mask(077);  // the mode asked for is the mode given
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path target = folder.path() / "tool";
    if (c.old_contents != nullptr) {
      // The old file is made read-only (0444), so replacing it must not depend on being able to
      // write to the old file.
      std::ofstream(target) << c.old_contents;
      fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // The name has the removable shape and no lock, so replace_file's cleanup should remove it.
    // The live temporary made next must survive.
    folder.touch(std::string(kStem) + "k1LLed");  // a killed writer's leftover
    auto live = posix::create_locked_temp(folder.path(), kStem);  // another instance, still writing
    ASSERT_TRUE(live.has_value());

    const auto done = posix::replace_file(target, bytes_of(c.contents), {.temp_stem = kStem, .mode = c.mode});
    ASSERT_TRUE(done.has_value()) << c.what << ": " << done.error();
    EXPECT_EQ(read_all(target), c.contents) << c.what;
    EXPECT_EQ(mode_of(target), c.mode) << c.what;
    // After the replacement only the target and the other writer's locked file remain: the
    // leftover has been removed and the call's own temporary has become the target.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"tool", live->path.filename().string()})) << c.what;
  }
}

// Each case fails at a different step: renaming over a folder that is not empty, creating the
// temporary in a missing folder, and writing past a file size limit. After each, the old target
// and the folder's other entries must be untouched, and no temporary must be left.
TEST(ReplaceFile, AFailureNamesTheStepTheFileAndTheReasonAndLeavesTheOldFile) {
  TempFolder folder;
  const fs::path target = folder.path() / "tool";
  const fs::path busy = folder.path() / "busy";  // a folder with something in it
  fs::create_directories(busy / "inside");
  const fs::path missing = folder.path() / "missing";
  struct Case {
    const char* what;
    fs::path target;
    std::size_t size_limit;  // 0: none
    std::string starts, ends;
  } cases[] = {
      {"the target is a folder", busy, 0, "cannot replace " + busy.string() + ": ",
       "Is a directory (os error 21)"},
      {"the folder is missing", missing / "tool", 0, "cannot create a temporary file in " + missing.string() + ": ",
       "No such file or directory (os error 2)"},
      {"the disk takes only part of it", target, 4, "cannot write " + (folder.path() / kStem).string(),
       ": File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    // Rewrites the target before each case, so that "old" is checked again every time rather than
    // carried over.
    std::ofstream(target) << "old";
    std::expected<void, std::string> done;
    {
      // The limit applies only inside this block, so it ends before the checks below read the
      // target and list the folder.
      std::optional<test_support::FileSizeLimit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      done = posix::replace_file(c.target, bytes_of("the new contents"), {.temp_stem = kStem, .mode = 0755});
    }
    ASSERT_FALSE(done.has_value()) << c.what;
    // Only the start and end of the message are compared. For the write failure the start stops at
    // the stem, because the six random characters of the temporary's name follow it.
    EXPECT_TRUE(done.error().starts_with(c.starts) && done.error().ends_with(c.ends)) << c.what << ": " << done.error();
    EXPECT_EQ(read_all(target), "old") << c.what;
    EXPECT_TRUE(fs::is_directory(busy / "inside")) << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"tool", "busy"})) << c.what;
  }
}

// At every step the target is the old file or the new one, whole, and the temporary is locked
// for as long as it exists under its own name.
TEST(ReplaceFile, EachStepSeesAWholeFile) {
  using StepRecord = test_support::ReplaceStepRecord;
  // The record is created before the target is written, because its constructor both empties the
  // static vectors and sets the target path that after() reads.
  TempFolder folder;
  const StepRecord record(folder.path() / "tool");
  std::ofstream(StepRecord::target) << "old";
  // after() is passed as a plain function pointer, which is why it can only record into the
  // record's static members.
  const auto done = posix::replace_file(StepRecord::target, bytes_of("new"),
                                        {.temp_stem = kStem, .mode = 0600, .after_step = &StepRecord::after});
  ASSERT_TRUE(done.has_value()) << done.error();
  using S = posix::ReplaceStep;
  EXPECT_EQ(StepRecord::steps, (std::vector<S>{S::temp_file_created, S::written, S::flushed, S::renamed,
                                               S::folder_flushed}));
  EXPECT_EQ(StepRecord::contents, (std::vector<std::string>{"old", "old", "old", "new", "new"}));
  // After the rename, the temporary's name no longer exists, so the lock check cannot open it and
  // reports false.
  EXPECT_EQ(StepRecord::temp_locked, (std::vector<bool>{true, true, true, false, false}));
}

// The error is the errno value itself. Cleaning a folder that does not exist counts nothing and is
// not a failure.
TEST(TempFile, AMissingFolderIsAnErrorAndNothingToClean) {
  const fs::path missing = fs::temp_directory_path() / "velarind-no-such-folder" / "below";
  auto temp = posix::create_locked_temp(missing, kStem);
  ASSERT_FALSE(temp.has_value());
  EXPECT_EQ(temp.error(), ENOENT);
  EXPECT_EQ(posix::remove_stale_temps(missing, kStem), 0u);
}

}  // namespace
