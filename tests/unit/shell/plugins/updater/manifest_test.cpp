/*
 * Tests how target keys are derived from os, arch and kind, and how read_manifest picks a package
 * from a JSON body given those keys in preference order. It also tests how read_check_answer
 * applies the HTTP status and the running version on top of read_manifest. read_manifest returns a
 * release or an error carrying an ErrorKind. read_check_answer adds a second layer: a failure, no
 * update, or an offered release. A final test feeds thousands of randomly edited manifests to
 * read_check_answer so that any crash in the parser shows up.
 */
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/target.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using updater::ErrorKind;

// Keys in preference order: the three-part os-arch-kind key first, then the two-part os-arch key;
// read_manifest takes the first one present, as the "three-part key wins" cases show.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-bin", "linux-x86_64"};
const std::vector<std::string> kWindowsKeys = {"windows-x86_64-nsis", "windows-x86_64"};

TEST(UpdaterTarget, KeysFromOsArchAndKind) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(updater::target_keys(updater::build_target()), kLinuxKeys);
#endif
  // target_keys joins os, arch and kind with hyphens, then adds the same key without the kind:
  // {"windows","x86_64","nsis"} gives "windows-x86_64-nsis" then "windows-x86_64".
  EXPECT_EQ(updater::target_keys({"windows", "x86_64", "nsis"}), kWindowsKeys);
}

TEST(UpdaterManifest, ReadsManifests) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::string body;
    // Set when the manifest must be accepted with that package url chosen; nullopt when it must
    // fail with the kind in error.
    std::optional<std::string> url;  // the package chosen, or
    // Defaults to manifest, so only the cases that fail for another reason (no_package) name their
    // kind.
    ErrorKind error = ErrorKind::manifest;
  };
  // A well-formed signature field, joined by concatenation into bodies whose point lies elsewhere.
  const std::string sig = R"("signature": "c2ln")";
  // The rules these cases pin down: a platforms object is preferred, and the top-level url and
  // signature are used only when platforms is absent or null. An empty platforms object does not
  // fall back to the top level and gives no_package. A malformed entry fails the whole manifest,
  // even an entry for another platform. The url must be absolute, the version must be bare SemVer,
  // and pub_date must be a full timestamp with a zone.
  const Case cases[] = {
      {"three-part key wins", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {"linux-x86_64": {"url": "https://h/2", "signature": "s"},
           "linux-x86_64-bin": {"url": "https://h/3", "signature": "s"}}})",
       "https://h/3"},
      {"only the two-part key", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {"linux-x86_64": {"url": "https://h/2", "signature": "s"}}})", "https://h/2"},
      {"windows: three-part key wins", kWindowsKeys,
       R"({"version": "0.1.3", "platforms": {"windows-x86_64": {"url": "https://h/2", "signature": "s"},
           "windows-x86_64-nsis": {"url": "https://h/3", "signature": "s"}}})",
       "https://h/3"},
      {"windows: only the two-part key", kWindowsKeys,
       R"({"version": "0.1.3", "platforms": {"windows-x86_64": {"url": "https://h/2", "signature": "s"}}})",
       "https://h/2"},
      {"no platforms: top-level package", kLinuxKeys, R"({"version": "0.1.3", "url": "https://h/p", )" + sig + "}",
       "https://h/p"},
      {"null platforms count as none", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": null, "url": "https://h/p", )" + sig + "}", "https://h/p"},
      {"optional fields", kLinuxKeys,
       R"({"version": "0.1.3", "notes": "fixes", "pub_date": "2024-05-01T12:00:00.25+02:00", "url": "https://h/p", )" +
           sig + "}",
       "https://h/p"},
      {"null notes and date", kLinuxKeys,
       R"({"version": "0.1.3", "notes": null, "pub_date": null, "url": "https://h/p", )" + sig + "}", "https://h/p"},
      {"pub_date in UTC", kLinuxKeys,
       R"({"version": "0.1.3", "pub_date": "2024-12-31T23:59:60Z", "url": "https://h/p", )" + sig + "}", "https://h/p"},

      {"no platforms, only url", kLinuxKeys, R"({"version": "0.1.3", "url": "https://h/p"})", std::nullopt},
      {"no platforms, only signature", kLinuxKeys, R"({"version": "0.1.3", )" + sig + "}", std::nullopt},
      {"entry without url", kLinuxKeys, R"({"version": "0.1.3", "platforms": {"linux-x86_64": {)" + sig + "}}}",
       std::nullopt},
      {"entry without signature", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {"linux-x86_64-bin": {"url": "https://h/p"}}})", std::nullopt},
      {"other entry malformed", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {"linux-x86_64": {"url": "https://h/p", )" + sig +
           R"(}, "windows-x86_64": {"url": 5}}})",
       std::nullopt},
      {"no entry for this build", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {"windows-x86_64-nsis": {"url": "https://h/p", )" + sig + "}}}",
       std::nullopt, ErrorKind::no_package},
      {"platforms ignore top-level package", kLinuxKeys,
       R"({"version": "0.1.3", "platforms": {}, "url": "https://h/p", )" + sig + "}", std::nullopt,
       ErrorKind::no_package},
      {"platforms not an object", kLinuxKeys, R"({"version": "0.1.3", "platforms": []})", std::nullopt},
      {"url not absolute", kLinuxKeys, R"({"version": "0.1.3", "url": "/download/p", )" + sig + "}", std::nullopt},
      {"url not text", kLinuxKeys, R"({"version": "0.1.3", "url": 1, )" + sig + "}", std::nullopt},
      {"signature not text", kLinuxKeys, R"({"version": "0.1.3", "url": "https://h/p", "signature": null})",
       std::nullopt},
      {"no version", kLinuxKeys, R"({"url": "https://h/p", )" + sig + "}", std::nullopt},
      {"version not text", kLinuxKeys, R"({"version": 3, "url": "https://h/p", )" + sig + "}", std::nullopt},
      {"version not semver", kLinuxKeys, R"({"version": "0.1", "url": "https://h/p", )" + sig + "}", std::nullopt},
      {"version with a v", kLinuxKeys, R"({"version": "v0.1.3", "url": "https://h/p", )" + sig + "}", std::nullopt},
      {"notes not text", kLinuxKeys, R"({"version": "0.1.3", "notes": 1, "url": "https://h/p", )" + sig + "}",
       std::nullopt},
      {"pub_date not a date", kLinuxKeys,
       R"({"version": "0.1.3", "pub_date": "2024-05-01 noon", "url": "https://h/p", )" + sig + "}", std::nullopt},
      {"pub_date month 13", kLinuxKeys,
       R"({"version": "0.1.3", "pub_date": "2024-13-01T00:00:00Z", "url": "https://h/p", )" + sig + "}",
       std::nullopt},
      {"pub_date without zone", kLinuxKeys,
       R"({"version": "0.1.3", "pub_date": "2024-05-01T00:00:00", "url": "https://h/p", )" + sig + "}",
       std::nullopt},
      {"not JSON", kLinuxKeys, "<html>Not Found</html>", std::nullopt},
      {"truncated JSON", kLinuxKeys, R"({"version": "0.1.3", "url": )", std::nullopt},
      {"empty body", kLinuxKeys, "", std::nullopt},
      {"JSON but not an object", kLinuxKeys, R"(["0.1.3"])", std::nullopt},
  };
  // Every accepted manifest names 0.1.3, so each success also checks the parsed version.
  for (const auto& c : cases) {
    const auto release = updater::read_manifest(c.body, c.keys);
    if (c.url) {
      // ASSERT rather than EXPECT so that release-> is never reached on a failure; the error text
      // is printed to say why.
      ASSERT_TRUE(release.has_value()) << c.name << ": " << updater::to_string(release.error());
      EXPECT_EQ(release->url, *c.url) << c.name;
      EXPECT_EQ(semver::to_string(release->version), "0.1.3") << c.name;
    } else {
      ASSERT_FALSE(release.has_value()) << c.name;
      EXPECT_EQ(release.error().kind, c.error) << c.name << ": " << updater::to_string(release.error());
    }
  }
}

TEST(UpdaterManifest, CheckAnswerAppliesStatusAndVersionRule) {
  const auto running = semver::parse("0.1.2").value();
  auto manifest = [](std::string_view version) {
    return R"({"version": ")" + std::string(version) + R"(", "url": "https://h/p", "signature": "c2ln"})";
  };
  struct Case {
    long status;
    std::string body;
    std::optional<std::string> update;  // the offered version, "" for no update, nullopt for a failure
    // Defaults to status, so only the "not json" case has to name its kind.
    ErrorKind error = ErrorKind::status;
  };
  // 199 and 299 bound the accepted range on both sides; 302 is a failure, not followed.
  const Case cases[] = {
      {204, "", ""},
      {204, "not a manifest", ""},
      {200, manifest("0.1.2"), ""},
      {200, manifest("0.1.1"), ""},
      {200, manifest("0.0.9"), ""},
      {200, manifest("0.1.2-rc.1"), ""},
      {200, manifest("0.1.3-beta.1"), "0.1.3-beta.1"},
      {200, manifest("0.1.2+build.5"), "0.1.2+build.5"},
      {200, manifest("1.0.0"), "1.0.0"},
      {299, manifest("0.2.0"), "0.2.0"},
      {200, "not json", std::nullopt, ErrorKind::manifest},
      {404, manifest("0.2.0"), std::nullopt},
      {500, "", std::nullopt},
      {302, "", std::nullopt},
      {199, manifest("0.2.0"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = updater::read_check_answer("https://h/latest.json", c.status, c.body, running, kLinuxKeys);
    const std::string name = std::to_string(c.status) + " " + c.body;
    if (!c.update) {
      ASSERT_FALSE(result.has_value()) << name;
      EXPECT_EQ(result.error().kind, c.error) << name;
      // A status failure must name the numeric status in its text, e.g. "404".
      if (c.error == ErrorKind::status) {
        EXPECT_NE(updater::to_string(result.error()).find(std::to_string(c.status)), std::string::npos)
            << updater::to_string(result.error());
      }
    } else if (c.update->empty()) {
      ASSERT_TRUE(result.has_value()) << name << ": " << updater::to_string(result.error());
      EXPECT_FALSE(result->has_value()) << name;
    } else {
      // Both layers must hold a value before the release's fields are compared.
      ASSERT_TRUE(result.has_value() && result->has_value()) << name;
      EXPECT_EQ((*result)->version, *c.update);
      EXPECT_EQ((*result)->url, "https://h/p");
      EXPECT_EQ((*result)->signature, "c2ln");
    }
  }
}

}  // namespace

namespace {

// Random edits of a valid manifest never crash the reader (run under the sanitizers in CI).
TEST(UpdaterManifest, SurvivesMutatedInput) {
  // A manifest using every optional field and both platform keys, so edits can land in each part
  // the parser handles.
  const std::string manifest =
      R"({"version": "0.1.3-rc.1+b", "notes": "n", "pub_date": "2024-05-01T12:00:00.5+02:00", "platforms": )"
      R"({"linux-x86_64-bin": {"url": "https://h/p", "signature": "c2ln"}, "linux-x86_64": {"url": "https://h/q", "signature": "c2ln"}}})";
  const auto running = semver::parse("0.1.2").value();
  // A fixed seed replays the same 3000 mutated texts on every run, so a crash can be reproduced.
  std::mt19937 random(54321);
  // JSON punctuation, digits, letters of timestamps and escape characters, so inserted bytes tend
  // to yield text that gets past the first character and into deeper parser states.
  const std::string alphabet = "{}[]\",:.-+0123456789aTZ \\u";
  for (int round = 0; round < 3000; ++round) {
    std::string text = manifest;
    // Between 1 and 4 edits per round.
    const int edits = 1 + static_cast<int>(random() % 4);
    // Stops once edits have erased all text, since random() % text.size() would then divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        // Erases 1 to 8 bytes; std::string::erase clamps the count at the end of the text.
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    (void)updater::read_check_answer("https://h/latest.json", 200, text, running, kLinuxKeys);
  }
}

}  // namespace
