// The release manifest that the update endpoint answers with, and what a check makes of it.
//
// Manifest: a JSON object with `version` (a SemVer text, required), `notes` and `pub_date`
// (RFC 3339) optional, and either `platforms` (target key -> {`url`, `signature`}) or, when
// `platforms` is absent, a top-level `url` and `signature` that apply to every target.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include "base/semver/semver.h"
#include "shell/plugins/updater/error.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// A newer release for this build.
struct Update {
  std::string version;    // the manifest's version, printed as the SemVer it denotes
  std::string url;        // the package's address
  std::string signature;  // base64 of the package's minisign signature file
};

struct Release {
  semver::Version version;
  std::string url;
  std::string signature;
};

// Reads a manifest and picks the package of the first of `target_keys` it has.
[[nodiscard]] std::expected<Release, Error> read_manifest(std::string_view body,
                                                          std::span<const std::string> target_keys);

// What an endpoint's answer means: status 204 or a release not newer than `running` is no
// update; a status outside 200 to 299 fails; otherwise the body must be a manifest.
// `endpoint` only names the address in failure texts.
[[nodiscard]] std::expected<std::optional<Update>, Error> read_check_answer(
    std::string_view endpoint, long status, std::string_view body, const semver::Version& running,
    std::span<const std::string> target_keys);

}  // namespace updater
