// Which package of a release manifest belongs to this build.
//
// A target key joins operating system, architecture and installer kind with "-"; the manifest
// is searched for the three-part key first and then for the two-part key without the kind.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Target {
  std::string_view os;              // "linux", "windows"
  std::string_view arch;            // "x86_64", "aarch64"
  std::string_view installer_kind;  // "bin" (the bare executable), "nsis"
};

// The target of the program being compiled.
Target build_target();

// {"os-arch-kind", "os-arch"}, in the order the manifest is searched.
std::vector<std::string> target_keys(const Target& target);

}  // namespace updater
