/*
 * Parses an update endpoint's release manifest with nlohmann::json and turns the endpoint's answer
 * into an update or no update. read_check_answer sorts out the HTTP status first and then hands
 * the body to read_manifest. read_manifest checks the version, notes and pub_date, validates every
 * platform package, picks the first matching target key and returns the version with that
 * package's url and signature. Helpers build the error texts, check RFC 3339 dates and read one
 * package.
 */
#include "shell/plugins/updater/manifest.h"

#include "shell/plugins/updater/url_check.h"

#include <nlohmann/json.hpp>

namespace updater {
namespace {

// Every manifest failure is ErrorKind::manifest with this shared prefix; a manifest lacking this
// target's package is reported as no_package instead.
std::unexpected<Error> manifest_error(std::string_view what) {
  return std::unexpected(Error{ErrorKind::manifest, "invalid release manifest: " + std::string(what)});
}

// Only the first n characters are checked and anything after them is ignored, which is why callers
// pass a substr that starts at the field.
bool is_digits(std::string_view s, std::size_t n) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Expects digits only, as is_digits has already checked; the fields are two or four digits, so the
// result stays small.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// RFC 3339 date-time: full-date "T" full-time, fractional seconds optional, "Z" or +hh:mm.
bool is_rfc3339(std::string_view s) {
  // The first 19 characters must be "YYYY-MM-DDThh:mm:ss", and at least one more is needed for the
  // zone, so 20 is the shortest accepted length.
  if (s.size() < 20 || !is_digits(s, 4) || s[4] != '-' || !is_digits(s.substr(5), 2) || s[7] != '-' ||
      !is_digits(s.substr(8), 2) || (s[10] != 'T' && s[10] != 't') || !is_digits(s.substr(11), 2) ||
      s[13] != ':' || !is_digits(s.substr(14), 2) || s[16] != ':' || !is_digits(s.substr(17), 2)) {
    return false;
  }
  const int month = number(s.substr(5, 2));
  const int day = number(s.substr(8, 2));
  // Each field is range-checked on its own: the day is 1 to 31 whatever the month, the hour at
  // most 23, the minute 59 and the second 60.
  if (month < 1 || month > 12 || day < 1 || day > 31 || number(s.substr(11, 2)) > 23 ||
      number(s.substr(14, 2)) > 59 || number(s.substr(17, 2)) > 60) {
    return false;
  }
  std::string_view rest = s.substr(19);
  // A dot must be followed by at least one digit (n == 1 means none were found), and any number of
  // fraction digits is accepted.
  if (!rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return false;
    rest.remove_prefix(n);
  }
  if (rest == "Z" || rest == "z") return true;
  // Otherwise the offset must be exactly six characters, such as "+05:30", with hours at most 23
  // and minutes at most 59, so any trailing text fails.
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && is_digits(rest.substr(1), 2) && rest[3] == ':' &&
         is_digits(rest.substr(4), 2) && number(rest.substr(1, 2)) <= 23 && number(rest.substr(4, 2)) <= 59;
}

// An optional field: absent and null are the same.
const nlohmann::json* optional_field(const nlohmann::json& object, const char* key) {
  // Returns a pointer into `object` that is valid only while `object` lives, and null both for an
  // absent key and for a JSON null.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

struct Package {
  std::string url;
  std::string signature;
};

// `where` only names the package in error texts; url and signature must both be strings, and url
// must also pass is_absolute_url.
std::expected<Package, Error> read_package(const nlohmann::json& object, std::string_view where) {
  if (!object.is_object()) return manifest_error(std::string(where) + " is not an object");
  Package package;
  const auto url = object.find("url");
  if (url == object.end() || !url->is_string()) {
    return manifest_error(std::string(where) + " has no \"url\" text");
  }
  package.url = url->get<std::string>();
  if (!is_absolute_url(package.url)) {
    return manifest_error(std::string(where) + " has a \"url\" that is not an absolute URL");
  }
  const auto signature = object.find("signature");
  if (signature == object.end() || !signature->is_string()) {
    return manifest_error(std::string(where) + " has no \"signature\" text");
  }
  package.signature = signature->get<std::string>();
  return package;
}

}  // namespace

std::expected<Release, Error> read_manifest(std::string_view body, std::span<const std::string> target_keys) {
  // With exceptions turned off, malformed input yields a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return manifest_error("the answer is not JSON");
  if (!json.is_object()) return manifest_error("the answer is not a JSON object");

  const auto version_field = json.find("version");
  if (version_field == json.end() || !version_field->is_string()) {
    return manifest_error("no \"version\" text");
  }
  const std::string version_text = version_field->get<std::string>();
  auto version = semver::parse(version_text);
  if (!version) {
    // The version text is re-dumped as JSON so that it appears quoted and escaped, followed by
    // semver's own reason.
    return manifest_error("\"version\" " + nlohmann::json(version_text).dump() + ": " + semver::to_string(version.error()));
  }
  if (const auto* notes = optional_field(json, "notes"); notes && !notes->is_string()) {
    return manifest_error("\"notes\" is not text");
  }
  if (const auto* date = optional_field(json, "pub_date");
      date && (!date->is_string() || !is_rfc3339(date->get_ref<const std::string&>()))) {
    return manifest_error("\"pub_date\" is not an RFC 3339 date and time");
  }

  Package package;
  if (const auto* platforms = optional_field(json, "platforms")) {
    if (!platforms->is_object()) return manifest_error("\"platforms\" is not an object");
    // Every platform entry is validated, not only the chosen one, so a malformed entry for another
    // target still rejects the whole manifest.
    for (const auto& [key, entry] : platforms->items()) {
      auto checked = read_package(entry, "platform " + nlohmann::json(key).dump());
      if (!checked) return std::unexpected(checked.error());
    }
    const nlohmann::json* chosen = nullptr;
    // Keys are tried in order and the first one present wins: with {"linux-x86_64-bin",
    // "linux-x86_64"}, a manifest listing both yields the bin package.
    for (const auto& key : target_keys) {
      if (const auto it = platforms->find(key); it != platforms->end()) {
        chosen = &*it;
        break;
      }
    }
    if (chosen == nullptr) {
      std::string keys;
      // Two keys give "linux-x86_64-bin or linux-x86_64" in the message.
      for (const auto& key : target_keys) keys += (keys.empty() ? "" : " or ") + key;
      return std::unexpected(Error{ErrorKind::no_package, "the release manifest has no package for " + keys});
    }
    package = *read_package(*chosen, "platform");
  } else {
    // Without "platforms", the top-level object itself has to carry url and signature.
    auto top = read_package(json, "the manifest without \"platforms\"");
    if (!top) return std::unexpected(top.error());
    package = std::move(*top);
  }
  return Release{std::move(*version), std::move(package.url), std::move(package.signature)};
}

std::expected<std::optional<Update>, Error> read_check_answer(std::string_view endpoint, long status,
                                                              std::string_view body, const semver::Version& running,
                                                              std::span<const std::string> target_keys) {
  // 204 means no update and the body is not read; any other 2xx status must carry a manifest.
  if (status == 204) return std::nullopt;
  if (status < 200 || status > 299) {
    return std::unexpected(Error{ErrorKind::status, "no valid release manifest could be fetched: " +
                                                        std::string(endpoint) + " answered with status " +
                                                        std::to_string(status)});
  }
  auto release = read_manifest(body, target_keys);
  if (!release) return std::unexpected(release.error());
  // A release equal to or older than the running version in SemVer order counts as no update, not
  // as an error.
  if (!(release->version > running)) return std::nullopt;
  return Update{semver::to_string(release->version), std::move(release->url), std::move(release->signature)};
}

}  // namespace updater
