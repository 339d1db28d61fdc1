// The updater plug-in: finds, fetches, verifies and installs a newer release of the program.
//
// Made from the configuration's "updater" section, {"endpoints": [https URL, ...], "pubkey":
// base64 of a minisign public key file}. A check asks each endpoint in turn (HTTPS GET,
// Accept "application/json", user agent `user_agent()`) until one answers usably; an answer
// 204, or a release that is not newer than the running version, means no update. The package
// is fetched into memory, verified against the configured key (and the "version:" field of the
// signature's trusted comment against the manifest's version), checked to be an executable for
// this machine (see executable_check.h), and only such a verified package can be installed:
// nothing else is ever written to disk.
//
// Only prehashed ("ED") signatures are accepted. A legacy ("Ed") signature covers the data
// itself, and its algorithm bytes are covered by no signature: relabelling a genuine prehashed
// signature as legacy makes it verify for the 64-byte BLAKE2b-512 hash of the signed release,
// with the same trusted comment. Releases are signed prehashed (minisign's default).
//
// Thread-safety: an Updater is immutable once made. It may be moved to another thread, and its
// const member functions may run on any thread, also at the same time; each request uses its
// own connection. Everything blocks the calling thread (a worker thread, never the main one).
#pragma once

#include "base/minisign/minisign.h"
#include "base/semver/semver.h"
#include "shell/plugins/updater/error.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/running_program.h"
#include "shell/plugins/updater/target.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace updater {

// "velarind-updater/<version>".
std::string user_agent();

// The longest bodies taken, each refused as soon as it is known to be longer. A manifest is a
// few hundred bytes for each platform (address and signature) and the release notes; 1 MiB is
// a thousand times that, and stays a small allocation.
inline constexpr std::size_t kManifestLimit = std::size_t{1} << 20;
// The release executable is about 1 MiB stripped and 30 MiB with its debug information; 128 MiB
// leaves room for four times the larger, while bounding what is held in memory until installed.
inline constexpr std::size_t kPackageLimit = std::size_t{128} << 20;

// A package whose signature has been checked; only `Updater::verify` makes one.
class VerifiedPackage {
 public:
  VerifiedPackage(VerifiedPackage&&) noexcept = default;
  VerifiedPackage& operator=(VerifiedPackage&&) noexcept = default;
  VerifiedPackage(const VerifiedPackage&) = delete;
  VerifiedPackage& operator=(const VerifiedPackage&) = delete;

  const std::string& version() const { return version_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  friend class Updater;
  VerifiedPackage(std::string version, std::vector<std::uint8_t> bytes)
      : version_(std::move(version)), bytes_(std::move(bytes)) {}

  std::string version_;
  std::vector<std::uint8_t> bytes_;
};

class Updater {
 public:
  struct Options {
    semver::Version running_version;
    Target target = build_target();
    // The program whose file install replaces, and how it is started for the trial; by default
    // the running program (running_program.h).
    std::optional<RunningProgram> program;
  };

  // Fails (ErrorKind::settings) when the section is not an object with exactly "endpoints",
  // a non-empty array of https URLs, and "pubkey", a valid public key text.
  [[nodiscard]] static std::expected<Updater, Error> create(const nlohmann::json& section, Options options);

  // No update (nullopt), a newer release, or the failure of the last endpoint asked. A
  // manifest longer than kManifestLimit fails (ErrorKind::too_large).
  [[nodiscard]] std::expected<std::optional<Update>, Error> check() const;

  // The package's bytes, fetched with Accept "application/octet-stream"; longer than
  // kPackageLimit fails (ErrorKind::too_large).
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> download(const Update& update) const;

  // Checks `package` against the update's signature, which has to be prehashed, and the
  // configured key; the trusted comment's "version:" fields, if any, must name the update's
  // version; and the package must be an executable for the machine this program runs on
  // (ErrorKind::not_executable).
  [[nodiscard]] std::expected<VerifiedPackage, Error> verify(const Update& update,
                                                             std::vector<std::uint8_t> package) const;

  // Puts the package in place of the program's own file (see install.h), after removing
  // temporaries that killed installs left beside it, and only once the written file has passed
  // its trial start (trial_start.h; ErrorKind::does_not_start). A failure before the rename
  // leaves the old file untouched and no temporary behind; the one failure after it (the folder
  // cannot be flushed) says so in its text. When the program's file already holds the package
  // (another instance installed it), nothing is written and the install is done.
  [[nodiscard]] std::expected<void, Error> install(const VerifiedPackage& package) const;

  // download, verify and install in that order; the first failure ends it.
  [[nodiscard]] std::expected<void, Error> download_and_install(const Update& update) const;

  // The endpoint addresses as requested (placeholders replaced).
  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  Updater(std::vector<std::string> endpoints, minisign::PublicKey key, Options options)
      : endpoints_(std::move(endpoints)), key_(key), options_(std::move(options)) {}

  std::vector<std::string> endpoints_;
  minisign::PublicKey key_;
  Options options_;
};

}  // namespace updater
