#include "shell/plugins/updater/trial_start.h"

#include "shell/plugins/updater/elf_program.h"
#include "shell/plugins/updater/executable_check.h"
#include "shell/plugins/updater/running_program.h"
#include "tests/support/minisign_tool.h"

#include <elf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

std::string program_bytes() { return read_file(VELARIND_TEST_PROGRAM); }

// The interpreter the test program names: this machine's dynamic loader.
std::string system_loader() {
  const std::string bytes = program_bytes();
  const std::span file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return updater::read_program(file, updater::running_identity().value(), updater::loader_limits().value())
      .value()
      .interpreter.value();
}

// The test program with its interpreter path replaced by `path`, NUL-padded to the same length.
std::string with_interpreter(std::string bytes, std::string_view path) {
  const std::string loader = system_loader();
  const std::size_t at = bytes.find(loader + '\0');
  EXPECT_NE(at, std::string::npos);
  EXPECT_LE(path.size(), loader.size());
  std::string padded(path);
  padded.resize(loader.size(), '\0');
  bytes.replace(at, loader.size(), padded);
  return bytes;
}

// `bytes` with every `from` replaced by `to` (of the same length).
std::string replaced(std::string bytes, std::string_view from, std::string_view to) {
  EXPECT_EQ(from.size(), to.size());
  EXPECT_NE(bytes.find(from), std::string::npos) << from;
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// The test program needing a library this machine lacks in place of the C library.
std::string needing_a_missing_library() {
  return replaced(program_bytes(), std::string_view("libc.so.6\0", 10), std::string_view("libq.so.6\0", 10));
}

// The test program needing a C library newer than any: the version it asks of the C library
// for its start-up renamed. The loader looks a version up by its hash and its name, and neither
// matches any the C library defines.
std::string needing_a_newer_c_library() {
  return replaced(program_bytes(), std::string_view("GLIBC_2.34\0", 11), std::string_view("GLIBC_2.99\0", 11));
}

fs::path executable(const fs::path& folder, std::string_view name, std::string_view bytes) {
  const fs::path path = folder / name;
  write_file(path, bytes);
  ::chmod(path.c_str(), 0755);
  return path;
}

struct Case {
  std::string name;
  std::string bytes;
  std::vector<std::string> arguments;  // argv; empty: the release's path alone
  std::string says;                    // part of the refusal; empty: it passes
};

TEST(TrialStart, OnlyAReleaseThatAnswersExactlyPasses) {
  const test_support::TempDir dir;
  const std::vector<Case> cases = {
      {"answers", program_bytes(), {}, ""},
      {"answers, started under another argv[0]", program_bytes(), {"velarind"}, ""},
      {"does not know the trial and exits 0", read_file("/bin/true"), {}, "it exited without answering the trial start"},
      {"exits 1", read_file("/bin/false"), {}, "it exited with status 1"},
      {"answers a nonce of its own", read_file("/bin/echo"), {"echo", "velarind trial start 00"},
       "it answered \"velarind trial start 00\\x0a\", not the trial start's answer"},
      {"never answers", read_file("/bin/sleep"), {"sleep", "60"}, "it did not answer within 1 second"},
      {"its interpreter is another program", with_interpreter(program_bytes(), "/bin/sh"), {}, "it was ended by signal"},
      {"needs a library this machine lacks", needing_a_missing_library(), {},
       "error while loading shared libraries: libq.so.6: cannot open shared object file"},
      {"needs a newer C library", needing_a_newer_c_library(), {}, "version `GLIBC_2.99' not found"},
      {"says why it fails on stderr", read_file("/bin/ls"), {"ls", "/nonexistent/velarind"},
       "it exited with status 2: \"ls: cannot access '/nonexistent/velarind': No such file or directory\""},
      {"answers, then says more", "#!/bin/sh\necho \"velarind trial start $VELARIND_TRIAL_START\"\necho more\n", {},
       "\\x0amore\\x0a\", not the trial start's answer"},
      {"answers, then never ends", "#!/bin/sh\necho \"velarind trial start $VELARIND_TRIAL_START\"\nexec sleep 60\n", {},
       "it answered, but did not exit within 1 second"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path release = executable(dir.path(), "release" + std::to_string(i), c.bytes);
    const auto result = updater::trial_start(release, {.arguments = c.arguments}, std::chrono::seconds(1));
    if (c.says.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_NE(result.error().find(c.says), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

// Where core files are written to the working folder, a release crashing on trial leaves none
// there, and the program's own limit is as it was.
TEST(TrialStart, ACrashingReleaseLeavesNoCoreFile) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  if (before.rlim_max == 0) GTEST_SKIP() << "core files are off for good here";
  const test_support::TempDir dir;
  const fs::path release = executable(dir.path(), "release", with_interpreter(program_bytes(), "/bin/sh"));
  const fs::path folder = dir.path() / "working";
  fs::create_directory(folder);
  const fs::path was = fs::current_path();
  fs::current_path(folder);
  rlimit cores = before;
  cores.rlim_cur = before.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &cores), 0);
  const auto result = updater::trial_start(release, {}, std::chrono::seconds(5));
  rlimit after{};
  ::getrlimit(RLIMIT_CORE, &after);
  ::setrlimit(RLIMIT_CORE, &before);
  fs::current_path(was);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("it was ended by signal 11 (SIGSEGV)"), std::string::npos) << result.error();
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(after.rlim_cur, cores.rlim_cur);
}

// What the release sees: no display, folders that are not there, symbols bound at load.
TEST(TrialStart, TheReleaseRunsWithoutDisplayOrFolders) {
  const test_support::TempDir dir;
  const fs::path release = executable(dir.path(), "env", read_file("/usr/bin/env"));
  ::setenv("DISPLAY", ":99", 1);
  const auto result = updater::trial_start(release, {.arguments = {"env"}}, std::chrono::seconds(5));
  ::unsetenv("DISPLAY");
  ASSERT_FALSE(result.has_value());
  const std::string& seen = result.error();
  EXPECT_NE(seen.find("it answered \"VELARIND_TRIAL_START="), std::string::npos) << seen;
  for (const char* expected : {"LD_BIND_NOW=1", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent",
                               "XDG_DATA_HOME=/nonexistent", "XDG_CACHE_HOME=/nonexistent"}) {
    EXPECT_NE(seen.find(std::string("\\x0a") + expected + "\\x0a"), std::string::npos) << expected << " in " << seen;
  }
  EXPECT_EQ(seen.find("DISPLAY"), std::string::npos) << seen;
}

TEST(TrialStart, ThroughALoaderTheReleaseTakesTheProgramsArgument) {
  const test_support::TempDir dir;
  const fs::path release = executable(dir.path(), "release", program_bytes());
  const updater::Launch through_loader{system_loader(), {"ld.so", "/where/the/program/was", "--flag"}, 1};
  const auto result = updater::trial_start(release, through_loader, std::chrono::seconds(5));
  EXPECT_TRUE(result.has_value()) << result.error();

  // Through the loader, too, a library it cannot find is refused, in the loader's words.
  const fs::path lacking = executable(dir.path(), "lacking", needing_a_missing_library());
  const auto refused = updater::trial_start(lacking, through_loader, std::chrono::seconds(5));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("libq.so.6: cannot open shared object file"), std::string::npos) << refused.error();
}

TEST(RunningProgram, AProgramStartedDirectlyIsItsOwnFile) {
  const auto program = updater::running_program();
  ASSERT_TRUE(program.has_value()) << program.error();
  EXPECT_EQ(program->file, fs::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(program->replaced);
  EXPECT_FALSE(program->launch.program_argument.has_value());
  ASSERT_FALSE(program->launch.arguments.empty());
}

}  // namespace
