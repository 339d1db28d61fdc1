/*
 * Fixes this build's update target at compile time and derives the manifest keys that are searched
 * for it; an unsupported system or architecture stops compilation.
 */
#include "shell/plugins/updater/target.h"

namespace updater {

Target build_target() {
  Target target;
#if defined(_WIN32)
  target.os = "windows";
  target.installer_kind = "nsis";
#elif defined(__linux__)
  target.os = "linux";
  target.installer_kind = "bin";
#else
#error "no update target for this operating system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  target.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  target.arch = "aarch64";
#else
#error "no update target for this architecture"
#endif
  return target;
}

std::vector<std::string> target_keys(const Target& target) {
  const std::string two_part = std::string(target.os) + "-" + std::string(target.arch);
  // On Linux x86_64 this gives {"linux-x86_64-bin", "linux-x86_64"}.
  return {two_part + "-" + std::string(target.installer_kind), two_part};
}

}  // namespace updater
