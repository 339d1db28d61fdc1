/*
 * Tests the window-state store: parse_state and serialize_state turn a map of named window
 * geometries to and from JSON text, place_window fits a saved geometry onto the monitors' work
 * areas, and write_state_file and read_state_file keep that map in a file. The on-disk tests share
 * a fixture that gives each test its own folder under the test temporary directory. The read tests
 * run read_state_file in a forked child, so a read that blocks is killed and reported instead of
 * hanging the run.
 */
#include "shell/plugins/window_state/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/posix/unique_fd.h"

namespace shell::window_state {
// Found by GoogleTest through the argument's namespace: a failed placement reads as geometry.
void PrintTo(const Placement& p, std::ostream* out) {
  *out << p.width << "x" << p.height << " at ";
  // position is optional, so a placement made without any known monitor prints as having no
  // position.
  if (p.position) *out << "(" << p.position->x << "," << p.position->y << ")";
  else *out << "no position";
  if (p.maximized) *out << ", maximized";
}
}  // namespace shell::window_state

namespace {

using shell::window_state::Geometry;
using shell::window_state::Monitor;
using shell::window_state::parse_state;
using shell::window_state::Placement;
using shell::window_state::Point;
using shell::window_state::StateMap;

TEST(WindowStateFile, RoundTrip) {
  // A Geometry lists width, height, x, y and maximized, as the cases below show; a negative x and
  // a set maximized flag check that sign and flag survive the round trip.
  const StateMap state{{"main", Geometry{1000, 700, -20, 60, true}}};
  EXPECT_EQ(parse_state(shell::window_state::serialize_state(state)), state);
  // "{}" is a valid, empty map, unlike the empty text among the corrupt cases below.
  EXPECT_EQ(parse_state("{}"), StateMap{});
}

// Each text either is not a JSON object of objects or has one entry with a missing, mistyped,
// fractional, non-positive or out-of-range field; any of these must give no state at all, not a
// partial map.
TEST(WindowStateFile, CorruptTextsMeanNoState) {
  const char* cases[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"main": 5})",
      R"({"main": {"width": 800, "height": 600, "x": 0, "y": 0}})",                        // no maximized
      R"({"main": {"width": "800", "height": 600, "x": 0, "y": 0, "maximized": false}})",  // text
      R"({"main": {"width": 800.5, "height": 600, "x": 0, "y": 0, "maximized": false}})",  // fraction
      R"({"main": {"width": 0, "height": 600, "x": 0, "y": 0, "maximized": false}})",      // empty
      R"({"main": {"width": -5, "height": 600, "x": 0, "y": 0, "maximized": false}})",
      R"({"main": {"width": 18446744073709551615, "height": 600, "x": 0, "y": 0, "maximized": false}})",
      R"({"main": {"width": 800, "height": 600, "x": 9223372036854775807, "y": 0, "maximized": false}})",
      R"({"main": {"width": 800, "height": 600, "x": 0, "y": 0, "maximized": 1}})",
  };
  // Streaming the text into the expectation names the failing case in the report.
  for (const char* text : cases) EXPECT_EQ(parse_state(text), std::nullopt) << text;
}

// Monitors are given as full bounds, then work area, each as x, y, width and height. Traced
// example, "10x10 pixels left on the screen": an 800x600 window at (1390,890) on a 1400x900 screen
// is pushed back to (1400-800, 900-600) = (600,300).
TEST(WindowStateFile, SavedGeometryIsRestoredOnlyWhollyOnTheWorkAreas) {
  // The primary monitor first; the second one has a panel of 40 pixels at its top.
  const Monitor two[] = {{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}}, {{1600, 0, 1280, 1024}, {1600, 40, 1280, 984}}};
  const Monitor tiny[] = {{{0, 0, 640, 480}, {0, 0, 640, 480}}};
  const Monitor screen[] = {{{0, 0, 1400, 900}, {0, 0, 1400, 900}}};
  // Two monitors with a gap between them and none at (0,0); the primary one is the right one.
  const Monitor gap[] = {{{2000, 100, 1920, 1080}, {2000, 100, 1920, 1080}}, {{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}}};
  // Side by side, the left one's work area ending at a dock along its right edge.
  const Monitor docked[] = {{{0, 0, 1920, 1080}, {0, 0, 1860, 1080}}, {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}};
  // One above the other, the upper one the primary.
  const Monitor stacked[] = {{{0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
  // The minimum raises small saved sizes and wins even over a smaller work area, as the tiny cases
  // show, but is not applied when no monitor is known.
  const shell::window_state::Size minimum{720, 520};
  struct Case {
    const char* what;
    Geometry saved;
    // A std::span, so fixed arrays of any length and an empty {} are passed the same way.
    std::span<const Monitor> monitors;
    Placement expected;
  } cases[] = {
      {"wholly on the work area: as saved", {1000, 700, 140, 90, false}, two, {1000, 700, Point{140, 90}, false}},
      {"filling the work area exactly", {1400, 900, 0, 0, false}, screen, {1400, 900, Point{0, 0}, false}},
      {"10x10 pixels left on the screen: moved on", {800, 600, 1390, 890, false}, screen,
       {800, 600, Point{600, 300}, false}},
      {"one column left on the screen: moved on", {1000, 700, 1399, 0, false}, screen,
       {1000, 700, Point{400, 0}, false}},
      {"one pixel off at the left", {800, 600, -1, 10, false}, screen, {800, 600, Point{0, 10}, false}},
      {"under the second's panel: moved below it", {1000, 700, 1700, 20, false}, two,
       {1000, 700, Point{1700, 40}, false}},
      {"across two monitors, wholly on their work areas: as saved", {1000, 700, 1200, 100, false}, two,
       {1000, 700, Point{1200, 100}, false}},
      {"across two monitors, its corner beyond the second's panel: to the one it overlaps most",
       {1000, 700, 1300, 20, false}, two, {1000, 700, Point{1600, 40}, false}},
      {"across the dock between two work areas: to the one it overlaps most", {1000, 700, 1800, 100, false},
       docked, {1000, 700, Point{1920, 100}, false}},
      {"across two stacked monitors: as saved", {1000, 700, 300, -300, false}, stacked,
       {1000, 700, Point{300, -300}, false}},
      {"on the monitor left of the primary: as saved", {1000, 700, -1100, 200, false}, gap,
       {1000, 700, Point{-1100, 200}, false}},
      {"its monitor gone, the place where it was on none: the primary's work area", {1000, 700, 5000, 4000, true},
       gap, {1000, 700, Point{2920, 480}, true}},
      {"half on the left monitor, half where none is: moved onto it", {1000, 700, -500, 0, false}, gap,
       {1000, 700, Point{-1000, 0}, false}},
      {"in the gap, overlapping neither: the primary's work area", {600, 500, 100, 200, false}, gap,
       {720, 520, Point{2000, 200}, false}},
      {"30000 square on the primary", {30000, 30000, 40, 30, false}, two, {1600, 1000, Point{0, 0}, false}},
      {"too wide only: moved along the width", {7680, 700, 40, 30, false}, two, {1600, 700, Point{0, 30}, false}},
      {"too high on the second: its work area, moved in along both sides", {1000, 4320, 2000, 500, false}, two,
       {1000, 984, Point{1880, 40}, false}},
      {"too wide, the height runs off: moved up", {7680, 700, 0, 300, false}, screen, {1400, 700, Point{0, 200}, false}},
      {"too high, the width runs off: moved left", {1300, 4320, 900, 10, false}, screen,
       {1300, 900, Point{100, 0}, false}},
      {"below the minimum and running off: raised, moved on", {300, 200, 1500, 900, false}, two,
       {720, 520, Point{1600, 504}, false}},
      {"too high, saved under the second's panel: moved below it", {1000, 4320, 1620, 30, false}, two,
       {1000, 984, Point{1620, 40}, false}},
      {"raised to a minimum larger than the work area: at its start", {300, 200, 10, 10, false}, tiny,
       {720, 520, Point{0, 0}, false}},
      {"off every monitor: primary's work area", {7680, 4320, 5000, 4000, true}, two, {1600, 1000, Point{0, 0}, true}},
      {"below the minimum: raised to it", {300, 200, 10, 10, false}, two, {720, 520, Point{10, 10}, false}},
      {"work area below the minimum: the minimum", {30000, 30000, 5, 5, false}, tiny, {720, 520, Point{0, 0}, false}},
      {"no monitor known: as saved, no position", {30000, 30000, 5, 5, false}, {}, {30000, 30000, std::nullopt, false}},
  };
  // Worked example, "below the minimum and running off": 300x200 at (1500,900) is raised to
  // 720x520, goes to the second monitor and is pulled into its work area, x to 1600 and y to
  // 1024-520 = 504.
  for (const auto& c : cases) {
    EXPECT_EQ(shell::window_state::place_window(c.saved, c.monitors, minimum), c.expected) << c.what;
  }
}

// The folder is named after the current test so the tests do not share files. SetUp only clears
// what an earlier run left and does not create the folder, so tests that need it create it
// themselves.
class WindowStateFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("window-state-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(WindowStateFileOnDisk, WritesAtomicallyAndReadsBack) {
  // The "app" folder does not exist yet, so the first write must make it.
  const auto path = dir_ / "app" / ".window-state.json";
  const StateMap first{{"main", Geometry{800, 600, 10, 20, false}}};
  const StateMap second{{"main", Geometry{900, 650, 30, 40, true}}};
  ASSERT_TRUE(shell::window_state::write_state_file(path, first).has_value());
  // The second write replaces the first, and only the second's content must come back.
  ASSERT_TRUE(shell::window_state::write_state_file(path, second).has_value());
  EXPECT_EQ(shell::window_state::read_state_file(path), second);
  // No temporary file is left beside it.
  std::size_t files = 0;
  // Counting the parent folder's entries: one means only the state file is there.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

// write_state_file removes stale temporaries beside the state file, but spares one whose writer
// still holds a lock on it, and files it does not treat as temporaries.
TEST_F(WindowStateFileOnDisk, SavingRemovesTheTemporariesOfKilledWritersOnly) {
  const auto path = dir_ / ".window-state.json";
  std::filesystem::create_directories(dir_);
  const auto leftover = dir_ / ".window-state.json.k1ll3d";
  const auto in_progress = dir_ / ".window-state.json.wr1t1n";
  const auto unrelated = dir_ / ".window-state.json.bak";
  // Each holds a cut-off JSON text, as a writer killed mid-write would leave.
  for (const auto& file : {leftover, in_progress, unrelated}) std::ofstream(file) << "{\"main\"";
  // Another instance that is still writing holds a lock on its temporary.
  posix::UniqueFd writer(::open(in_progress.c_str(), O_RDONLY | O_CLOEXEC));
  // A descriptor opened read-only is enough for flock to hold the lock that marks this temporary
  // as still being written.
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

  const StateMap state{{"main", Geometry{800, 600, 10, 20, false}}};
  ASSERT_TRUE(shell::window_state::write_state_file(path, state).has_value());
  EXPECT_EQ(shell::window_state::read_state_file(path), state);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(in_progress));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  // Three entries: the state file, the locked temporary and the unrelated backup.
  EXPECT_EQ(files, 3u);
}

TEST_F(WindowStateFileOnDisk, MissingUnreadableOrCorruptFilesMeanNoState) {
  std::filesystem::create_directories(dir_);
  EXPECT_EQ(shell::window_state::read_state_file(dir_ / "missing.json"), std::nullopt);
  EXPECT_EQ(shell::window_state::read_state_file(dir_), std::nullopt);  // a folder, not a file
  // The text stops mid-entry, so parsing fails and the read gives no state.
  std::ofstream(dir_ / "corrupt.json") << "{\"main\": {\"width\"";
  EXPECT_EQ(shell::window_state::read_state_file(dir_ / "corrupt.json"), std::nullopt);
}

// What read_state_file gives in a child process, so that a read that stalls fails the test
// instead of hanging it.
enum class ReadOutcome { none, state, other_state, stalled };

// names is indexed by the enum's value, so it must stay in the order of ReadOutcome's enumerators.
std::ostream& operator<<(std::ostream& out, ReadOutcome outcome) {
  constexpr const char* names[] = {"no state", "the state written", "another state", "still reading"};
  return out << names[static_cast<int>(outcome)];
}

// The child's exit code carries the outcome: 0 for no state, 1 for the written state, 2 for any
// other. The parent polls every 10 ms, up to 1000 times, and kills a child still running after
// that, returning stalled.
ReadOutcome read_in_child(const std::filesystem::path& path, const StateMap& written) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto read = shell::window_state::read_state_file(path);
    // std::_Exit ends the child without running exit handlers or flushing the stdio buffers copied
    // from the parent, so the parent's test runner state is not acted on a second time.
    std::_Exit(!read ? 0 : *read == written ? 1 : 2);
  }
  // A failed fork gives other_state, which no case expects, so the test fails rather than passing
  // unchecked.
  if (child < 0) return ReadOutcome::other_state;
  int status = 0;
  for (int waited = 0; waited < 1000; ++waited) {  // ten seconds, for a loaded machine
    if (::waitpid(child, &status, WNOHANG) == child) {
      // A child ended by a signal, such as a crash inside the read, also counts as another state.
      if (!WIFEXITED(status)) return ReadOutcome::other_state;
      const int code = WEXITSTATUS(status);
      return code == 0 ? ReadOutcome::none : code == 1 ? ReadOutcome::state : ReadOutcome::other_state;
    }
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return ReadOutcome::stalled;
}

// Every path below must give either the written state or no state within the time limit. Only a
// regular file, reached directly or through a link, gives the state.
TEST_F(WindowStateFileOnDisk, OnlyARegularFileIsReadAndNothingElseStallsTheRead) {
  std::filesystem::create_directories(dir_);
  const StateMap state{{"main", Geometry{800, 600, 10, 20, false}}};
  const auto regular = dir_ / "regular.json";
  std::ofstream(regular) << shell::window_state::serialize_state(state);
  const auto fifo = dir_ / "fifo";
  // Opening a FIFO for reading blocks until a writer appears, which is why each read runs in a
  // child.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A listening socket: its path cannot be opened as a file.
  const auto socket_path = dir_ / "socket";
  posix::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path before strcpy copies it.
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // bind creates the socket file at socket_path.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  // A valid state padded past any size this program writes.
  const auto huge = dir_ / "huge.json";
  // 2 << 20 is 2097152 spaces after a valid state, so only a size limit, not the parser, can make
  // this read give no state.
  std::ofstream(huge) << shell::window_state::serialize_state(state) << std::string(2 << 20, ' ');

  struct Case {
    const char* what;
    std::filesystem::path target;  // linked to from the state path; the path itself when empty
    std::filesystem::path path;
    ReadOutcome expected;
  } cases[] = {
      {"a regular file", {}, regular, ReadOutcome::state},
      {"a link to a regular file", regular, dir_ / "to-regular", ReadOutcome::state},
      {"a named pipe nobody writes to", {}, fifo, ReadOutcome::none},
      {"a link to a named pipe", fifo, dir_ / "to-fifo", ReadOutcome::none},
      {"a socket", {}, socket_path, ReadOutcome::none},
      {"a link to an endless device", "/dev/zero", dir_ / "to-zero", ReadOutcome::none},
      {"a folder", {}, dir_, ReadOutcome::none},
      {"a dangling link", dir_ / "nothing", dir_ / "dangling", ReadOutcome::none},
      {"a file larger than any state", {}, huge, ReadOutcome::none},
  };
  for (const auto& c : cases) {
    // Each case has its own link path, so each link is created once.
    if (!c.target.empty()) std::filesystem::create_symlink(c.target, c.path);
    EXPECT_EQ(read_in_child(c.path, state), c.expected) << c.what;
  }
}

TEST_F(WindowStateFileOnDisk, FailedWriteLeavesTheOldFile) {
  const auto path = dir_ / ".window-state.json";
  const StateMap kept{{"main", Geometry{800, 600, 10, 20, false}}};
  ASSERT_TRUE(shell::window_state::write_state_file(path, kept).has_value());
  // A folder where the file should go cannot be replaced by a rename.
  const auto blocked = dir_ / "blocked";
  // The inner folder keeps blocked non-empty.
  std::filesystem::create_directories(blocked / "inside");
  // Writing to the blocked path must report failure and leave the folder in place.
  EXPECT_FALSE(shell::window_state::write_state_file(blocked, kept).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  // The earlier file at path, beside the failed target, still reads back unchanged.
  EXPECT_EQ(shell::window_state::read_state_file(path), kept);
}

}  // namespace
