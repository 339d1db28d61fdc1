// Test-only (velarind_testkey): stops the program between two steps of an update install, so
// that a test can kill it exactly there. VELARIND_TEST_INSTALL_PAUSE names the step
// ("temp_file_created", "written", "flushed", "renamed", "folder_flushed"); when the install
// reaches it, the whole process stops itself with SIGSTOP and waits for the test's SIGKILL.

#include "shell/plugins/updater/install.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view step_name(updater::InstallStep step) {
  switch (step) {
    case updater::InstallStep::temp_file_created: return "temp_file_created";
    case updater::InstallStep::written: return "written";
    case updater::InstallStep::flushed: return "flushed";
    case updater::InstallStep::renamed: return "renamed";
    case updater::InstallStep::folder_flushed: return "folder_flushed";
  }
  return "";
}

// Read once, before any thread exists.
const char* const pause_step = std::getenv("VELARIND_TEST_INSTALL_PAUSE");

void pause_here(updater::InstallStep step, const std::filesystem::path&) {
  if (pause_step != nullptr && step_name(step) == pause_step) std::raise(SIGSTOP);
}

const bool hook_set = [] {
  if (pause_step != nullptr) updater::testing::set_install_step_hook(pause_here);
  return true;
}();

}  // namespace
