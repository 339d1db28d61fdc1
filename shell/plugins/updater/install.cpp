/*
 * Adapts the updater's file replacement to posix::replace_file by building a temporary-name stem
 * from the target's file name and passing on the mode, the caller's vet callback and a per-step
 * callback. With VELARIND_TEST_HOOKS defined, that callback forwards each step to a hook that a
 * test stores with a release store and that is read with an acquire load. Otherwise the callback
 * is null.
 */
#include "shell/plugins/updater/install.h"

#include <atomic>

namespace updater {
namespace {

#if defined(VELARIND_TEST_HOOKS)
std::atomic<testing::InstallStepHook> g_install_step_hook{nullptr};
void reached(InstallStep step, const std::filesystem::path& temp_file) {
  if (auto hook = g_install_step_hook.load(std::memory_order_acquire)) hook(step, temp_file);
}
constexpr auto kAfterStep = &reached;
#else
constexpr void (*kAfterStep)(InstallStep, const std::filesystem::path&) = nullptr;
#endif

}  // namespace

#if defined(VELARIND_TEST_HOOKS)
void testing::set_install_step_hook(InstallStepHook hook) noexcept {
  g_install_step_hook.store(hook, std::memory_order_release);
}
#endif

std::expected<void, std::string> replace_file(
    const std::filesystem::path& target, std::span<const std::uint8_t> bytes, ::mode_t mode,
    std::function<std::expected<void, std::string>(const std::filesystem::path& temp)> vet) {
  // Only the file name is used, so a target /opt/app/velarind gives the stem ".velarind.update-".
  const std::string stem = "." + target.filename().string() + ".update-";
  return posix::replace_file(target, std::as_bytes(bytes),
                             {.temp_stem = stem, .mode = mode, .after_step = kAfterStep, .vet = std::move(vet)});
}

}  // namespace updater
