// The update manifest and the choice of this build's package.
// Input: manifest body NUL running version (the program's own when it does not parse).
//
// Properties: a manifest that reads gives the version it names and the url and signature of
// the first target key it has a package for (or the top-level ones without "platforms"); the
// endpoint's answer gives an update exactly when that version is newer than the running one,
// no update for status 204 and a status failure outside 200 to 299.

#include "base/semver/semver.h"
#include "fuzz/fuzz.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/target.h"

#include <nlohmann/json.hpp>

namespace {

// The package a manifest offers for the keys, found by hand from the JSON.
const nlohmann::json* chosen_package(const nlohmann::json& manifest, const std::vector<std::string>& keys) {
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || platforms->is_null()) return &manifest;
  for (const auto& key : keys) {
    if (const auto it = platforms->find(key); it != platforms->end()) return &*it;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), 2);
  const std::string_view body = fuzz::part(parts, 0);
  const semver::Version running =
      semver::parse(fuzz::part(parts, 1)).value_or(semver::Version{.major = 0, .minor = 1, .patch = 2, .pre_release = {}, .build = {}});
  const std::vector<std::string> keys = updater::target_keys(updater::build_target());

  const auto release = updater::read_manifest(body, keys);
  if (release) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(json.is_object());
    FUZZ_CHECK(semver::to_string(release->version) == json.at("version").get<std::string>());
    const nlohmann::json* package = chosen_package(json, keys);
    FUZZ_CHECK(package != nullptr);
    FUZZ_CHECK(package->at("url") == release->url);
    FUZZ_CHECK(package->at("signature") == release->signature);
  }

  const std::string_view endpoint = "https://velarind.app/download/mac/latest.json";
  const auto answer = updater::read_check_answer(endpoint, 200, body, running, keys);
  FUZZ_CHECK(answer.has_value() == release.has_value());
  if (answer && *answer) {
    FUZZ_CHECK(release->version > running);
    FUZZ_CHECK((*answer)->version == semver::to_string(release->version));
    FUZZ_CHECK((*answer)->url == release->url);
    FUZZ_CHECK((*answer)->signature == release->signature);
  } else if (answer) {
    FUZZ_CHECK(!(release->version > running));
  } else {
    FUZZ_CHECK(answer.error().kind == release.error().kind);
  }

  const auto no_content = updater::read_check_answer(endpoint, 204, body, running, keys);
  FUZZ_CHECK(no_content.has_value() && !no_content->has_value());
  const auto failed = updater::read_check_answer(endpoint, 503, body, running, keys);
  FUZZ_CHECK(!failed.has_value() && failed.error().kind == updater::ErrorKind::status);
  return 0;
}
