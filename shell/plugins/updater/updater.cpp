/*
 * Carries a release from the settings to the program's file on disk. create checks the "updater"
 * section, fills the placeholders in each endpoint and keeps only https addresses. check asks each
 * endpoint in order and keeps the last failure. download fetches the package into memory within a
 * size limit. verify checks the signature, the trusted comment's version and whether the package
 * is an executable for this machine; only then does it wrap the bytes in a VerifiedPackage, which
 * install writes after a trial start; download_and_install runs these three in order.
 */
#include "shell/plugins/updater/updater.h"

#include "shell/plugins/updater/executable_check.h"
#include "shell/plugins/updater/http.h"
#include "shell/plugins/updater/install.h"
#include "shell/plugins/updater/url_check.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

#ifndef VELARIND_UPDATER_VERSION
#error "VELARIND_UPDATER_VERSION must be set by the build"
#endif

namespace updater {
namespace {

std::unexpected<Error> settings_error(std::string_view what) {
  return std::unexpected(Error{ErrorKind::settings, "invalid updater settings: " + std::string(what)});
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the text just inserted, so a replacement that itself contains `from`
  // is not replaced again and the loop always ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The endpoint templates' placeholders, plain and percent-encoded.
std::string fill_placeholders(std::string address, const Updater::Options& options) {
  const std::string version = semver::to_string(options.running_version);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", options.target.os},
      {"arch", options.target.arch},
      {"bundle_type", options.target.installer_kind},
  };
  for (const auto& [name, value] : values) {
    replace_all(address, "{{" + std::string(name) + "}}", value);
    replace_all(address, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return address;
}

// Two version texts name the same version: as SemVer when both parse, else as plain text.
bool same_version(std::string_view a, std::string_view b) {
  const auto va = semver::parse(a);
  const auto vb = semver::parse(b);
  // Only when both texts parse are they compared as versions; if either fails to parse, only
  // byte-identical texts count as the same.
  if (va && vb) return *va == *vb;
  return a == b;
}

std::expected<void, Error> check_trusted_comment(std::string_view comment, std::string_view version) {
  constexpr std::string_view kPrefix = "version:";
  // Walks the tab-separated fields of the trusted comment. Every field starting with "version:"
  // must match, and a comment with no such field passes. For example, "timestamp:1\tversion:2.0.0"
  // checked against "2.1.0" fails with version_mismatch.
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kPrefix)) {
      const std::string_view named = field.substr(kPrefix.size());
      if (!same_version(named, version)) {
        return std::unexpected(Error{ErrorKind::version_mismatch, "the signature is for version " +
                                                                      std::string(named) + ", the manifest names " +
                                                                      std::string(version)});
      }
    }
    // With no tab left, the field just checked was the last one.
    if (tab == std::string_view::npos) return {};
    comment.remove_prefix(tab + 1);
  }
}

// "the release manifest at <url> is over the limit of 1 MiB"
Error too_large(std::string_view what, const std::string& url, std::size_t limit) {
  // limit >> 20 gives whole MiB: kManifestLimit (1 << 20) prints 1, kPackageLimit (128 << 20)
  // prints 128.
  return Error{ErrorKind::too_large,
               std::string(what) + " at " + url + " is over the limit of " + std::to_string(limit >> 20) + " MiB"};
}

std::unexpected<Error> install_error(std::string text) {
  return std::unexpected(Error{ErrorKind::install, "could not install the update: " + std::move(text)});
}

// Whether the file at `path` holds exactly `bytes`.
bool holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  // A size mismatch, or a file that cannot be sized (for example a missing one), returns false
  // before any read.
  if (std::filesystem::file_size(path, error) != bytes.size() || error) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(std::size_t{1} << 16);
  // Compares in chunks of 64 KiB. A short read fails the stream and returns false.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t want = std::min(buffer.size(), bytes.size() - at);
    if (!in.read(buffer.data(), static_cast<std::streamsize>(want)) ||
        std::memcmp(buffer.data(), bytes.data() + at, want) != 0) {
      return false;
    }
    at += want;
  }
  // The file must end exactly here, in case it grew after its size was taken.
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace

std::string to_string(const Error& error) { return error.message; }

std::string user_agent() { return "velarind-updater/" VELARIND_UPDATER_VERSION; }

std::expected<Updater, Error> Updater::create(const nlohmann::json& section, Options options) {
  if (!section.is_object()) return settings_error("the section is not a JSON object");
  // Any key other than the two known ones is refused, so a misspelled key is reported rather than
  // ignored.
  for (const auto& [key, value] : section.items()) {
    if (key != "endpoints" && key != "pubkey") return settings_error("unknown key " + nlohmann::json(key).dump());
  }
  const auto list = section.find("endpoints");
  if (list == section.end() || !list->is_array() || list->empty()) {
    return settings_error("\"endpoints\" is not a non-empty array");
  }
  std::vector<std::string> endpoints;
  for (const auto& entry : *list) {
    if (!entry.is_string()) return settings_error("an endpoint is not text");
    // Placeholders are filled before the https check, so the address checked is the one that will
    // be requested.
    std::string address = fill_placeholders(entry.get<std::string>(), options);
    if (!is_https_url(address)) return settings_error("endpoint " + nlohmann::json(address).dump() + " is not an https URL");
    endpoints.push_back(std::move(address));
  }
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return settings_error("\"pubkey\" is not text");
  auto key = minisign::decode_public_key(pubkey->get<std::string>());
  if (!key) return settings_error("\"pubkey\": " + minisign::to_string(key.error()));
  return Updater(std::move(endpoints), *key, std::move(options));
}

std::expected<std::optional<Update>, Error> Updater::check() const {
  const auto keys = target_keys(options_.target);
  // Returned only when no endpoint exists, which create does not allow.
  Error last{ErrorKind::settings, "no endpoint"};
  for (const auto& endpoint : endpoints_) {
    auto answer = http_get(endpoint, "application/json", user_agent(), kManifestLimit);
    if (!answer) {
      last = answer.error().over_limit
                 ? too_large("the release manifest", endpoint, kManifestLimit)
                 : Error{ErrorKind::transport,
                         "could not fetch the release manifest from " + endpoint + ": " + answer.error().text};
      continue;
    }
    const std::string_view body(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
    auto result = read_check_answer(endpoint, answer->status, body, options_.running_version, keys);
    // The first usable answer ends the search, whether it names an update or says there is none;
    // later endpoints are asked only after failures.
    if (result) return result;
    last = std::move(result.error());
  }
  return std::unexpected(std::move(last));
}

std::expected<std::vector<std::uint8_t>, Error> Updater::download(const Update& update) const {
  // The address comes from the manifest, not the settings, so it is checked here as well.
  if (!is_https_url(update.url)) {
    return std::unexpected(Error{ErrorKind::transport, "the package address is not an https URL: " + update.url});
  }
  auto answer = http_get(update.url, "application/octet-stream", user_agent(), kPackageLimit);
  if (!answer) {
    if (answer.error().over_limit) return std::unexpected(too_large("the package", update.url, kPackageLimit));
    return std::unexpected(
        Error{ErrorKind::transport, "could not download the package from " + update.url + ": " + answer.error().text});
  }
  // A body received with a status outside 200–299 is still a failure; no error page is passed on
  // as a package.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(Error{ErrorKind::status, "the package download from " + update.url +
                                                        " answered with status " + std::to_string(answer->status)});
  }
  return std::move(answer->body);
}

std::expected<VerifiedPackage, Error> Updater::verify(const Update& update, std::vector<std::uint8_t> package) const {
  auto signature_error = [](minisign::Error e) {
    return std::unexpected(Error{ErrorKind::signature, "the package signature is not valid: " + minisign::to_string(e)});
  };
  const auto signature = minisign::decode_signature(update.signature);
  if (!signature) return signature_error(signature.error());
  // Checked before any verification, for the reason given in updater.h: a legacy label can make a
  // genuine prehashed signature verify for the hash instead of the release.
  if (signature->algorithm != minisign::Algorithm::prehashed) {
    return std::unexpected(Error{ErrorKind::signature,
                                 "the package signature is a legacy minisign signature (\"Ed\"); only prehashed "
                                 "(\"ED\") signatures are accepted"});
  }
  const auto trusted_comment = minisign::verify(key_, *signature, package);
  if (!trusted_comment) return signature_error(trusted_comment.error());
  if (auto ok = check_trusted_comment(*trusted_comment, update.version); !ok) return std::unexpected(ok.error());

  // The executable check comes after the signature check, so it only reads bytes signed with the
  // configured key.
  const auto machine = running_identity();
  if (!machine) return std::unexpected(Error{ErrorKind::not_executable, "cannot check the package: " + machine.error()});
  if (auto runs = check_executable(package, *machine); !runs) {
    return std::unexpected(
        Error{ErrorKind::not_executable, "the package is not an executable for this machine: " + runs.error()});
  }
  // The only place a VerifiedPackage is made, so install can accept nothing that did not pass
  // every check above.
  return VerifiedPackage(update.version, std::move(package));
}

std::expected<void, Error> Updater::install(const VerifiedPackage& package) const {
  // options.program, when set, replaces the running program as both the file to replace and the
  // launch to imitate.
  auto program = options_.program ? std::expected<RunningProgram, std::string>(*options_.program) : running_program();
  if (!program) return install_error(program.error());
  const std::filesystem::path& target = program->file;
  // Another instance of the program may have put this very release in place already.
  if (holds(target, package.bytes())) return {};
  // Checked after holds, so a program whose file was already replaced with this same release still
  // succeeds.
  if (program->replaced) {
    return install_error("the program's file " + target.string() + " is no longer the one this program runs from");
  }
  // Every target has to exist already: what a running file's name reads as after its removal
  // ("<path> (deleted)") must not be created.
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    return install_error("the executable " + target.string() + " is not there: " + std::strerror(errno));
  }
  std::optional<std::string> refused;
  // The release takes over the permissions the user left on the program's file; special bits
  // are not carried over to new code.
  auto done = replace_file(target, package.bytes(), info.st_mode & 0777, [&](const std::filesystem::path& temp) {
    // The trial starts the temporary copy, before it takes the program's place. A failure is saved
    // in `refused` and also returned to replace_file.
    auto started = trial_start(temp, program->launch);
    if (!started) refused = std::move(started.error());
    return started;
  });
  // Checked before `done`, so a trial refusal is reported as does_not_start with the trial's own
  // text rather than as a general install failure.
  if (refused) {
    return std::unexpected(Error{ErrorKind::does_not_start, "the release does not start on this machine: " + *refused});
  }
  if (!done) return install_error(std::move(done.error()));
  return {};
}

std::expected<void, Error> Updater::download_and_install(const Update& update) const {
  // Each step's error is passed on unchanged, and the package bytes move from download to verify
  // without a copy.
  auto bytes = download(update);
  if (!bytes) return std::unexpected(bytes.error());
  auto package = verify(update, std::move(*bytes));
  if (!package) return std::unexpected(package.error());
  return install(*package);
}

}  // namespace updater
