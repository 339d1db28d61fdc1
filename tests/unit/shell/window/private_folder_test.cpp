/*
 * Tests prepare_private_folder, which creates a missing folder or narrows an existing one to its
 * owner's rights, follows a link to a folder, and refuses files, dangling links and files in the
 * way with an error text. Each case lays out a tree in a fresh temporary folder and sets its umask
 * only around the call. It then checks the resulting mode or the error text with its placeholders
 * expanded, plus any extra checks the case adds. The result also carries not_private and
 * unwritable texts, which are empty when there is nothing to report.
 */
#include "shell/window/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/minisign_tool.h"
#include "tests/support/umask_scope.h"

namespace {

namespace fs = std::filesystem;
using shell::detail::prepare_private_folder;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type. A path that cannot be stat'ed gives 0, which no case expects.
  return status.st_mode & 07777;
}

// chmod runs after creation, so the umask does not trim the requested mode.
void make_folder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
}

// Each case lays out a tree under `root` and names the folder to prepare; `app` below is that
// folder, `above` its parent (0755 unless the case says otherwise).
struct Case {
  const char* name;
  mode_t umask;
  std::function<fs::path(const fs::path& root)> lay_out;
  // nullopt means the call must fail with the error text below.
  std::optional<mode_t> folder_mode;     // expected mode of the folder (through a link), when usable
  std::string error;                     // expected error text, with "{app}" and "{root}" replaced
  // The default does nothing, so a case sets it only when it has extra checks.
  std::function<void(const fs::path& root)> also = [](const fs::path&) {};
};

std::string expand(std::string text, const fs::path& root) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{app}", (root / "above/app").string()},
                                   {"{root}", root.string()}}) {
    // The search resumes after the inserted value, so a value that itself contains the key is not
    // replaced again.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST(PrivateFolder, MadePrivateOrRefusedWithTheReason) {
  // Worked examples: "open to the group" turns 02770 into 02700, dropping the group's and others'
  // bits while keeping setgid and the owner's bits; "read-only for its owner" turns 0555 into
  // 0500, adding no bit.
  const Case cases[] = {
      {"missing, umask 022", 022, [](const fs::path& root) {
         make_folder(root / "above", 0755);
         return root / "above/app";
       }, 0700, "", [](const fs::path& root) { EXPECT_EQ(mode_of(root / "above"), 0755u); }},
      {"missing with its parents", 022, [](const fs::path& root) { return root / "above/app"; }, 0700, ""},
      // A umask that takes the owner's own bits away would leave a folder the engine cannot use.
      {"missing, umask 277", 0277, [](const fs::path& root) {
         make_folder(root / "above", 0755);
         return root / "above/app";
       }, 0700, ""},
      {"open to all", 022, [](const fs::path& root) {
         make_folder(root / "above/app", 0755);
         std::ofstream(root / "above/app/kept") << "earlier";
         ::chmod((root / "above/app/kept").c_str(), 0644);
         ::chmod((root / "above").c_str(), 0755);
         return root / "above/app";
       }, 0700, "", [](const fs::path& root) {
         EXPECT_EQ(mode_of(root / "above"), 0755u);  // never a parent
         EXPECT_EQ(mode_of(root / "above/app/kept"), 0644u);  // nor what is inside
       }},
      {"open to the group", 022, [](const fs::path& root) {
         make_folder(root / "above/app", 02770);
         return root / "above/app";
       }, 02700, ""},
      // The user's own choice of fewer rights is kept.
      {"read-only for its owner", 022, [](const fs::path& root) {
         make_folder(root / "above/app", 0555);
         return root / "above/app";
       }, 0500, ""},
      {"already private", 022, [](const fs::path& root) {
         make_folder(root / "above/app", 0700);
         return root / "above/app";
       }, 0700, ""},
      {"a link to a folder of the user's", 022, [](const fs::path& root) {
         make_folder(root / "elsewhere/data", 0755);
         make_folder(root / "above", 0755);
         fs::create_directory_symlink(root / "elsewhere/data", root / "above/app");
         return root / "above/app";
       }, 0700, "", [](const fs::path& root) {
         EXPECT_TRUE(fs::is_symlink(root / "above/app"));
         EXPECT_EQ(mode_of(root / "elsewhere"), 0755u);
       }},
      {"a regular file", 022, [](const fs::path& root) {
         make_folder(root / "above", 0755);
         std::ofstream(root / "above/app") << "not a folder";
         return root / "above/app";
       }, std::nullopt, "{app}: Not a directory (os error 20)"},
      {"a link to nothing", 022, [](const fs::path& root) {
         make_folder(root / "above", 0755);
         fs::create_directory_symlink(root / "gone/data", root / "above/app");
         return root / "above/app";
       }, std::nullopt, "{app} is a symbolic link to {root}/gone/data, which does not exist",
       [](const fs::path& root) { EXPECT_FALSE(fs::exists(root / "gone")); }},
      {"a regular file above", 022, [](const fs::path& root) {
         // With a file where the parent folder should be, the error still names the folder asked
         // for.
         std::ofstream(root / "above") << "not a folder";
         return root / "above/app";
       }, std::nullopt, "{app}: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp;
    const fs::path folder = c.lay_out(temp.path());
    // The umask is set after lay_out, so the case's mask affects only prepare_private_folder and
    // not the tree laid out for it.
    const test_support::UmaskScope mask(c.umask);
    const auto prepared = prepare_private_folder(folder);
    if (c.folder_mode) {
      ASSERT_TRUE(prepared.has_value()) << prepared.error();
      EXPECT_EQ(mode_of(folder), *c.folder_mode);
      // A usable folder of the user's own reports nothing in not_private.
      EXPECT_EQ(prepared->not_private, "");
    } else {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), expand(c.error, temp.path()));
    }
    // Extra checks run after the call, while this case's temporary folder still exists.
    c.also(temp.path());
  }
}

// Another user's folder can be read by that user whatever its mode, and is not ours to change.
TEST(PrivateFolder, FolderOfAnotherUserIsReportedAndLeftAsItIs) {
  // chown to another uid needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  constexpr uid_t kOther = 65534;
  struct TheirFolder {
    const char* name;
    mode_t mode;
    bool linked;  // reached through a link of the user's own
  } cases[] = {
      {"open to all", 0777, false},
      {"open to its owner only", 0700, false},
      {"through a link", 0777, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp;
    const fs::path theirs = temp.path() / "theirs";
    make_folder(theirs, c.mode);
    // The folder is handed to kOther after its mode is set, so the check below can show the mode
    // unchanged.
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    const fs::path folder = c.linked ? temp.path() / "app" : theirs;
    if (c.linked) fs::create_directory_symlink(theirs, folder);
    const auto prepared = prepare_private_folder(folder);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // The report names the owner's uid, and the stat below shows that neither owner nor mode was
    // changed.
    EXPECT_EQ(prepared->not_private, "it belongs to another user (uid 65534)");
    struct stat status {};
    ASSERT_EQ(::stat(theirs.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOther);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

TEST(PrivateFolder, WritableFolderIsReportedSoAndLeftWithoutATrace) {
  test_support::TempDir temp;
  const auto prepared = prepare_private_folder(temp.path() / "app");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->unwritable, "");
  // The folder is still empty, so any file the call writes to test writability has been removed.
  EXPECT_TRUE(fs::is_empty(temp.path() / "app"));
}

}  // namespace
