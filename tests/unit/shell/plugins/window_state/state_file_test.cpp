#include "shell/plugins/window_state/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using shell::window_state::Geometry;
using shell::window_state::parse_state;
using shell::window_state::Rect;
using shell::window_state::StateMap;

TEST(WindowStateFile, RoundTrip) {
  const StateMap state{{"main", Geometry{1000, 700, -20, 60, true}}};
  EXPECT_EQ(parse_state(shell::window_state::serialize_state(state)), state);
  EXPECT_EQ(parse_state("{}"), StateMap{});
}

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
  for (const char* text : cases) EXPECT_EQ(parse_state(text), std::nullopt) << text;
}

TEST(WindowStateFile, PositionMustLieOnAMonitor) {
  const Rect two[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int x, y;
    bool on;
  } cases[] = {
      {0, 0, true},      {1919, 1079, true}, {1920, 0, true},   {3199, 1023, true},
      {3200, 0, false},  {100, 1080, false}, {-1, 10, false},   {2000, 1050, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::window_state::position_on_monitor(c.x, c.y, two), c.on) << c.x << "," << c.y;
  }
  EXPECT_FALSE(shell::window_state::position_on_monitor(0, 0, {}));
}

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
  const auto path = dir_ / "app" / ".window-state.json";
  const StateMap first{{"main", Geometry{800, 600, 10, 20, false}}};
  const StateMap second{{"main", Geometry{900, 650, 30, 40, true}}};
  ASSERT_TRUE(shell::window_state::write_state_file(path, first).has_value());
  ASSERT_TRUE(shell::window_state::write_state_file(path, second).has_value());
  EXPECT_EQ(shell::window_state::read_state_file(path), second);
  // No temporary file is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(WindowStateFileOnDisk, MissingUnreadableOrCorruptFilesMeanNoState) {
  std::filesystem::create_directories(dir_);
  EXPECT_EQ(shell::window_state::read_state_file(dir_ / "missing.json"), std::nullopt);
  EXPECT_EQ(shell::window_state::read_state_file(dir_), std::nullopt);  // a folder, not a file
  std::ofstream(dir_ / "corrupt.json") << "{\"main\": {\"width\"";
  EXPECT_EQ(shell::window_state::read_state_file(dir_ / "corrupt.json"), std::nullopt);
}

TEST_F(WindowStateFileOnDisk, FailedWriteLeavesTheOldFile) {
  const auto path = dir_ / ".window-state.json";
  const StateMap kept{{"main", Geometry{800, 600, 10, 20, false}}};
  ASSERT_TRUE(shell::window_state::write_state_file(path, kept).has_value());
  // A folder where the file should go cannot be replaced by a rename.
  const auto blocked = dir_ / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(shell::window_state::write_state_file(blocked, kept).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(shell::window_state::read_state_file(path), kept);
}

}  // namespace
