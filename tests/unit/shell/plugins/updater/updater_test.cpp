/*
 * Exercises the Updater from settings to installed file. create reads a settings section together
 * with Options; check and download must speak only HTTPS. verify checks a package against a
 * minisign signature and its trusted-comment version, and returns a VerifiedPackage. install puts
 * that package in place of the program's file through a locked temporary file and a rename, after
 * a trial start. The UpdaterWithKeys fixture makes key pairs with the minisign tool and an old
 * target executable in a temporary folder. Its tests then sign data, verify it and install the
 * result, checking the folder's contents after each step.
 */
#include "shell/plugins/updater/updater.h"

#include "base/posix/temp_file.h"
#include "shell/plugins/updater/install.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/replace_steps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::base64_of;
using test_support::read_file;
using test_support::write_file;
using updater::ErrorKind;

// A public key (its secret half was never kept); enough for settings that are not used to verify.
const std::string kPublicKeyFile =
    "untrusted comment: minisign public key 414DBC5721F5F57D\n"
    "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I\n";

// The program to update: the file at `executable`, started directly.
updater::Updater::Options options(std::optional<fs::path> executable = std::nullopt) {
  // With no executable the program stays nullopt, which is enough for create, check, download and
  // verify; install needs a file to replace.
  std::optional<updater::RunningProgram> program;
  if (executable) program = updater::RunningProgram{.file = std::move(*executable)};
  // Running version 0.1.2 and target linux/x86_64/bin are the values the templated endpoint and
  // the linux-x86_64-bin key expectations rely on.
  return {semver::parse("0.1.2").value(), updater::Target{"linux", "x86_64", "bin"}, std::move(program)};
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A real program of this machine built for the tests, followed by `tail` (after its last
// segment, where the loader never looks).
std::string executable_of_this_machine(std::string_view tail) {
  // The appended tail makes the bytes differ from the plain test program while leaving an
  // executable that still runs, since the loader reads only up to the last segment.
  return read_file(VELARIND_TEST_PROGRAM) + std::string(tail);
}

// A signature file's text with the algorithm bytes of its signature line replaced.
std::string with_algorithm(std::string_view signature_file, std::string_view algorithm) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < signature_file.size();) {
    const std::size_t nl = signature_file.find('\n', at);
    lines.emplace_back(signature_file.substr(at, nl - at));
    // For a last line without a newline, nl is npos, substr takes the rest of the text, and at
    // jumps to the end so the loop ends.
    at = nl == std::string_view::npos ? signature_file.size() : nl + 1;
  }
  auto raw = encoding::base64_decode(lines.at(1)).value();
  // Overwrites as many leading bytes as the algorithm has, e.g. "Ed" replaces the first two.
  std::copy(algorithm.begin(), algorithm.end(), raw.begin());
  lines[1] = encoding::base64_encode(raw);
  std::string text;
  // Each line is rejoined with a trailing newline, so a file without a final newline gains one.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Used after each install to show that no temporary file was left beside the target.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(Updater, UserAgentNamesThePluginAndItsVersion) { EXPECT_EQ(updater::user_agent(), "velarind-updater/0.1.2"); }

TEST(Updater, CreateReadsTheSettingsSection) {
  // pubkey encodes the whole two-line key file, 113 bytes, which base64 turns into 152 characters;
  // the bare key line alone is refused below.
  const std::string pubkey = base64_of(kPublicKeyFile);
  ASSERT_EQ(pubkey.size(), 152u);
  const auto good = updater::Updater::create(
      {{"endpoints", {"https://velarind.example/download/mac/latest.json"}}, {"pubkey", pubkey}}, options());
  ASSERT_TRUE(good.has_value()) << updater::to_string(good.error());
  EXPECT_EQ(good->endpoints(), std::vector<std::string>{"https://velarind.example/download/mac/latest.json"});

  // Placeholders are filled from Options: {{target}} linux, {{arch}} x86_64, {{current_version}}
  // 0.1.2, and the percent-encoded {{bundle_type}} bin, so the encoded form is recognised too.
  const auto templated = updater::Updater::create(
      {{"endpoints", {"https://h/{{target}}/{{arch}}/{{current_version}}?kind=%7B%7Bbundle_type%7D%7D"}},
       {"pubkey", pubkey}},
      options());
  ASSERT_TRUE(templated.has_value()) << updater::to_string(templated.error());
  EXPECT_EQ(templated->endpoints(), std::vector<std::string>{"https://h/linux/x86_64/0.1.2?kind=bin"});

  // Every bad section must fail with kind settings and a text starting "invalid updater settings:
  // ". A single bad endpoint among good ones fails the whole section, and an unknown key is
  // refused rather than ignored.
  const std::pair<std::string, nlohmann::json> bad[] = {
      {"not an object", nlohmann::json::array()},
      {"null", nullptr},
      {"no endpoints", {{"pubkey", pubkey}}},
      {"empty endpoints", {{"endpoints", nlohmann::json::array()}, {"pubkey", pubkey}}},
      {"endpoints not an array", {{"endpoints", "https://h/latest.json"}, {"pubkey", pubkey}}},
      {"endpoint not text", {{"endpoints", {1}}, {"pubkey", pubkey}}},
      {"http endpoint", {{"endpoints", {"http://h/latest.json"}}, {"pubkey", pubkey}}},
      {"relative endpoint", {{"endpoints", {"/latest.json"}}, {"pubkey", pubkey}}},
      {"one bad endpoint of two", {{"endpoints", {"https://h/a.json", "ftp://h/b.json"}}, {"pubkey", pubkey}}},
      {"no pubkey", {{"endpoints", {"https://h/latest.json"}}}},
      {"pubkey not text", {{"endpoints", {"https://h/latest.json"}}, {"pubkey", 5}}},
      {"pubkey not base64", {{"endpoints", {"https://h/latest.json"}}, {"pubkey", "RWR99f!"}}},
      {"pubkey the bare key line",
       {{"endpoints", {"https://h/latest.json"}}, {"pubkey", "RWR99fUhV7xNQUzsfuvSB8b37Ka1o3XMvoNGLdlyGVpVP1OA92v6pF/I"}}},
      {"unknown key",
       {{"endpoints", {"https://h/latest.json"}}, {"pubkey", pubkey}, {"dangerousInsecureTransportProtocol", true}}},
  };
  for (const auto& [name, section] : bad) {
    const auto made = updater::Updater::create(section, options());
    ASSERT_FALSE(made.has_value()) << name;
    EXPECT_EQ(made.error().kind, ErrorKind::settings) << name;
    EXPECT_TRUE(updater::to_string(made.error()).starts_with("invalid updater settings: "))
        << updater::to_string(made.error());
  }
}

// A closed loopback port: nothing listens there.
int closed_loopback_port() {
  // Binding to port 0 lets the kernel choose a free loopback port; the port is read back and the
  // socket closed, so no one listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(Updater, RequestsSpeakOnlyHttps) {
  // A loopback server that answers in plain HTTP: the client must not take it as an answer.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int plain_port = ntohs(addr.sin_port);
  // The server accepts one connection and answers in plain text with a 204. If the client took
  // that as an answer, check would report no update and succeed.
  std::jthread server([listener] {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    char buffer[1024];
    (void)!::read(client, buffer, sizeof buffer);
    const std::string_view answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    (void)!::write(client, answer.data(), answer.size());
    ::close(client);
  });

  // An https URL aimed at the plain-HTTP server.
  const std::string plain = "https://127.0.0.1:" + std::to_string(plain_port) + "/latest.json";
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/latest.json";
  const auto made = updater::Updater::create({{"endpoints", {plain, closed}}, {"pubkey", base64_of(kPublicKeyFile)}},
                                             options());
  ASSERT_TRUE(made.has_value());
  // check tries the endpoints in order and, when all fail, reports the last one's failure: the
  // closed port's.
  const auto checked = made->check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, ErrorKind::transport);
  // Both endpoints were tried; the failure is the last one's.
  EXPECT_TRUE(updater::to_string(checked.error()).starts_with("could not fetch the release manifest from " + closed))
      << updater::to_string(checked.error());
  // The server is joined before the listener is closed, so the thread is never left inside accept
  // on a closed descriptor.
  server.join();
  ::close(listener);

  // An http package url is refused before any connection is made; a closed https port is a
  // transport failure that names the url.
  const std::pair<std::string, std::string> downloads[] = {
      {"http://127.0.0.1:" + std::to_string(plain_port) + "/p", "the package address is not an https URL"},
      {closed, "could not download the package from " + closed},
  };
  for (const auto& [url, text] : downloads) {
    // The release is given as {version, url, signature}.
    const auto got = made->download({"0.1.3", url, "c2ln"});
    ASSERT_FALSE(got.has_value()) << url;
    EXPECT_EQ(got.error().kind, ErrorKind::transport);
    EXPECT_TRUE(updater::to_string(got.error()).starts_with(text)) << updater::to_string(got.error());
  }
}

// Updaters whose key pairs are made by the minisign tool, installing into a temporary folder.
class UpdaterWithKeys : public testing::Test {
 protected:
  // Skips the whole fixture without the minisign tool. key_ signs the releases and other_ serves
  // the wrong-key case. The target starts as the old script with mode 0755.
  void SetUp() override {
    if (!test_support::minisign_available()) GTEST_SKIP() << "minisign tool not installed";
    key_ = test_support::generate_key(keys_.path(), "release");
    other_ = test_support::generate_key(keys_.path(), "other");
    target_ = dir_.path() / "velarind";
    write_file(target_, kOld);
    ::chmod(target_.c_str(), 0755);
  }

  // create is expected to succeed; if it does not, the EXPECT reports the failure and value() then
  // throws.
  updater::Updater make(const test_support::KeyPair& key, fs::path executable) const {
    auto made = updater::Updater::create(
        {{"endpoints", {"https://h/latest.json"}}, {"pubkey", key.public_key_base64()}}, options(std::move(executable)));
    EXPECT_TRUE(made.has_value());
    return std::move(made).value();
  }

  // Each call writes the data to a fresh file packageN and signs it; counter_ keeps the names
  // apart, and the tool's signature file packageN.minisig is what later parts of the tests read
  // back.
  std::string signature(const test_support::KeyPair& key, std::string_view data,
                        const test_support::SignOptions& sign_options = {}) {
    const auto file = keys_.path() / ("package" + std::to_string(counter_++));
    write_file(file, data);
    return base64_of(test_support::sign_file(key, file, sign_options));
  }

  // Signed with key_'s default trusted comment and verified for version 0.1.3.
  updater::VerifiedPackage verified(std::string_view data) {
    auto package = make(key_, target_).verify({"0.1.3", "https://h/p", signature(key_, data)}, bytes_of(data));
    EXPECT_TRUE(package.has_value());
    return std::move(package).value();
  }

  // kOld is a shell script, not ELF, so a successful install is visible in the file's contents;
  // kNew is an executable of this machine.
  static constexpr std::string_view kOld = "#!/bin/sh\necho old\n";
  static inline const std::string kNew = executable_of_this_machine("new version of the program\n");
  test_support::TempDir keys_;
  test_support::TempDir dir_;
  test_support::KeyPair key_;
  test_support::KeyPair other_;
  fs::path target_;
  int counter_ = 0;
};

TEST_F(UpdaterWithKeys, VerifyChecksSignatureAndTrustedCommentVersion) {
  const std::string script = "#!/bin/sh\necho evil\n";
  struct Case {
    std::string name;
    test_support::SignOptions sign{};
    bool other_key = false;
    // signed_data and package differ only in cases that show tampering or a non-executable
    // package.
    std::string signed_data = kNew;
    std::string package = kNew;  // what is handed to verify
    // Empty when the case must pass.
    std::optional<ErrorKind> error{};
    std::string says{};  // part of the failure text
  };
  // The trusted comment's version rules: tab-separated fields are read, and only a field keyed
  // exactly "version" counts. Every such field must equal the manifest's version, build metadata
  // included, while a comment without one passes. Legacy signatures and non-ELF or truncated
  // packages are refused even when correctly signed.
  const std::vector<Case> cases = {
      {.name = "no version field (tool's default comment)"},
      {.name = "version field equal", .sign = {.trusted_comment = "version:0.1.3"}},
      {.name = "field that only contains the word", .sign = {.trusted_comment = "file:version:0.9.9\tversions:0.9.9"}},
      {.name = "version field different", .sign = {.trusted_comment = "version:0.1.4"},
       .error = ErrorKind::version_mismatch},
      {.name = "version field differs in build metadata", .sign = {.trusted_comment = "version:0.1.3+b"},
       .error = ErrorKind::version_mismatch},
      {.name = "version field not semver", .sign = {.trusted_comment = "file:x\tversion:v0.1.3"},
       .error = ErrorKind::version_mismatch},
      {.name = "second version field different", .sign = {.trusted_comment = "version:0.1.3\tversion:0.1.2"},
       .error = ErrorKind::version_mismatch},
      {.name = "wrong key", .sign = {.trusted_comment = "version:0.1.3"}, .other_key = true,
       .error = ErrorKind::signature},
      {.name = "tampered package", .sign = {.trusted_comment = "version:0.1.3"}, .signed_data = script,
       .error = ErrorKind::signature, .says = "does not match"},
      // Legacy signatures are refused before they are checked, whatever they cover.
      {.name = "legacy", .sign = {.trusted_comment = "timestamp:1\tversion:0.1.3\tfile:x", .legacy = true},
       .error = ErrorKind::signature, .says = "legacy"},
      {.name = "legacy, tampered package", .sign = {.legacy = true}, .signed_data = script,
       .error = ErrorKind::signature, .says = "legacy"},
      // A good signature does not make every file an executable of this machine.
      {.name = "signed script", .sign = {.trusted_comment = "version:0.1.3"}, .signed_data = script, .package = script,
       .error = ErrorKind::not_executable, .says = "not an executable for this machine: it is not an ELF file"},
      {.name = "signed header of a real program", .sign = {.trusted_comment = "version:0.1.3"},
       .signed_data = kNew.substr(0, 64), .package = kNew.substr(0, 64), .error = ErrorKind::not_executable,
       .says = "not an executable for this machine: its program-header table (offset 64, "},
  };
  const auto updater = make(key_, target_);
  for (const auto& c : cases) {
    // Each case signs a fresh file, with other_ when the case tests a wrong key.
    const std::string sig = signature(c.other_key ? other_ : key_, c.signed_data, c.sign);
    const auto result = updater.verify({"0.1.3", "https://h/p", sig}, bytes_of(c.package));
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << updater::to_string(result.error());
      EXPECT_EQ(result->version(), "0.1.3");
      // A verified package holds the bytes it was given, unchanged.
      EXPECT_EQ(std::string(result->bytes().begin(), result->bytes().end()), kNew);
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().kind, *c.error) << c.name << ": " << updater::to_string(result.error());
      EXPECT_NE(updater::to_string(result.error()).find(c.says), std::string::npos) << updater::to_string(result.error());
    }
  }

  // A genuine prehashed signature relabelled as legacy would verify for the package's
  // BLAKE2b-512 hash, with its trusted comment; it is refused.
  (void)signature(key_, kNew, {.trusted_comment = "version:0.1.3"});
  const std::string prehashed = test_support::read_file(keys_.path() / ("package" + std::to_string(counter_ - 1) + ".minisig"));
  // crypto_generichash_BYTES_MAX is 64, so this is the BLAKE2b-512 hash that a prehashed signature
  // covers.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  ASSERT_EQ(crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(kNew.data()), kNew.size(),
                               nullptr, 0),
            0);
  // Relabelled "Ed", the signature is checked as if the 64-byte hash were the message.
  // minisign::verify accepting it proves the relabelled file is a real signature, so the refusal
  // below rests on the algorithm alone.
  const std::string relabelled = with_algorithm(prehashed, "Ed");
  const auto signature_of_hash = minisign::decode_signature(base64_of(relabelled));
  ASSERT_TRUE(signature_of_hash.has_value());
  ASSERT_TRUE(minisign::verify(minisign::decode_public_key(key_.public_key_base64()).value(), *signature_of_hash, hash))
      << "the relabelled signature no longer shows the danger";
  // The hash is handed over as the package bytes, so only the algorithm check stands between this
  // and success.
  const auto refused = updater.verify({"0.1.3", "https://h/p", base64_of(relabelled)}, {hash.begin(), hash.end()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(updater::to_string(refused.error()),
            "the package signature is a legacy minisign signature (\"Ed\"); only prehashed (\"ED\") signatures are "
            "accepted");

  // The failure text names both versions.
  const auto mismatch =
      updater.verify({"0.1.3", "https://h/p", signature(key_, kNew, {.trusted_comment = "version:0.2.0"})}, bytes_of(kNew));
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(updater::to_string(mismatch.error()), "the signature is for version 0.2.0, the manifest names 0.1.3");

  // A trusted comment changed after signing.
  const std::string file_text = test_support::read_file(keys_.path() / "package0.minisig");
  std::string forged = file_text;
  // Replaces the 18-character "\ntrusted comment: " prefix with one that inserts a version field.
  // The global signature covers the trusted comment, so the change is caught as a signature
  // failure.
  forged.replace(forged.find("\ntrusted comment: "), 18, "\ntrusted comment: version:0.1.3\t");
  const auto changed = updater.verify({"0.1.3", "https://h/p", base64_of(forged)}, bytes_of(kNew));
  ASSERT_FALSE(changed.has_value()) << forged;
  EXPECT_EQ(changed.error().kind, ErrorKind::signature);

  // An empty text, text that is not base64, and base64 of text that is no signature file all give
  // kind signature.
  for (const std::string& bad : std::vector<std::string>{"", "not base64", base64_of("just text\n")}) {
    const auto result = updater.verify({"0.1.3", "https://h/p", bad}, bytes_of(kNew));
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().kind, ErrorKind::signature);
  }
}

TEST_F(UpdaterWithKeys, InstallReplacesTheExecutableKeepingItsMode) {
  const auto package = verified(kNew);
  // Neither opened up to others nor made writable where the user chose otherwise.
  for (const ::mode_t mode : {0755u, 0555u, 0700u, 0750u}) {
    fs::remove(target_);
    write_file(target_, kOld);
    ::chmod(target_.c_str(), mode);
    const auto done = make(key_, target_).install(package);
    ASSERT_TRUE(done.has_value()) << std::oct << mode << ": " << updater::to_string(done.error());
    EXPECT_EQ(read_file(target_), kNew);
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    // Only the target remains: the temporary has become it.
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
  }
}

TEST_F(UpdaterWithKeys, InstallRemovesLeftoversButNotATemporaryBeingWritten) {
  // Same prefix and a suffix of the temporaries' length, and unlocked: a killed install's
  // leftover, which install removes.
  write_file(dir_.path() / ".velarind.update-k1LLed", "half a package");      // a killed install's
  write_file(dir_.path() / ".velarind.update-toolong", "not an install's");   // not the temporaries' shape
  write_file(dir_.path() / ".other.update-k1LLed", "another program's");
  // Held locked as if another instance were writing it, so install must leave it.
  auto live = posix::create_locked_temp(dir_.path(), ".velarind.update-");  // another instance, writing
  ASSERT_TRUE(live.has_value());

  const auto done = make(key_, target_).install(verified(kNew));
  ASSERT_TRUE(done.has_value()) << updater::to_string(done.error());
  EXPECT_EQ(read_file(target_), kNew);
  // Only the killed install's leftover is gone; names of another shape or prefix and the locked
  // temporary stay.
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"velarind", ".velarind.update-toolong", ".other.update-k1LLed",
                                                          live->path.filename().string()}));
}

// A signed program of this machine that does not start as the program does is never put in
// place; the install says what its trial start met.
TEST_F(UpdaterWithKeys, InstallRefusesAReleaseThatDoesNotAnswerItsTrialStart) {
  // A real executable of this machine, signed correctly, that exits without answering the trial
  // start.
  const std::string unaware = read_file("/bin/true");
  auto package = make(key_, target_).verify({"0.1.3", "https://h/p", signature(key_, unaware)}, bytes_of(unaware));
  ASSERT_TRUE(package.has_value()) << updater::to_string(package.error());
  const auto done = make(key_, target_).install(*package);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind, ErrorKind::does_not_start);
  EXPECT_EQ(updater::to_string(done.error()),
            "the release does not start on this machine: it exited without answering the trial start");
  // The refusal comes before anything replaces the target, and no temporary is left.
  EXPECT_EQ(read_file(target_), kOld);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
}

// The program's file was replaced while it ran: by this release (another instance installed
// it), which makes the install done, or by something else, which is never overwritten.
TEST_F(UpdaterWithKeys, InstallOverAReplacedProgramFileIsDoneOnlyWhenItHoldsTheRelease) {
  const auto package = verified(kNew);
  // Builds an updater whose program is marked as replaced while it ran, with file as the path it
  // was started from.
  auto replaced = [&](const fs::path& file) {
    updater::Updater::Options with_program = options();
    with_program.program = updater::RunningProgram{.file = file, .replaced = true};
    return updater::Updater::create({{"endpoints", {"https://h/latest.json"}}, {"pubkey", key_.public_key_base64()}},
                                    std::move(with_program))
        .value();
  };
  // The file already holds the release, so install counts as done and leaves it as it is.
  write_file(target_, kNew);
  const auto done = replaced(target_).install(package);
  ASSERT_TRUE(done.has_value()) << updater::to_string(done.error());
  EXPECT_EQ(read_file(target_), kNew);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});

  // Anything else at that path is refused with kind install and never overwritten.
  write_file(target_, "#!/bin/sh\necho a release of its own\n");
  const auto refused = replaced(target_).install(package);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::install);
  EXPECT_EQ(updater::to_string(refused.error()), "could not install the update: the program's file " +
                                                     target_.string() + " is no longer the one this program runs from");
  EXPECT_EQ(read_file(target_), "#!/bin/sh\necho a release of its own\n");
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
}

// Sets the immutable attribute for the guard's lifetime; false when the file system refuses.
class Immutable {
 public:
  // Opens read-only and adds FS_IMMUTABLE_FL to the current flags. Setting it usually needs
  // CAP_LINUX_IMMUTABLE, so set_ stays false when open, get or set fails.
  explicit Immutable(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Clears the flag only if this guard set it; an immutable file or folder cannot be removed, so
  // the temporary folder could not be cleaned up otherwise.
  ~Immutable() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

TEST_F(UpdaterWithKeys, FailedInstallLeavesTheOldExecutable) {
  const auto package = verified(kNew);

  {  // The rename fails: the target is a folder.
    // Renaming a file over a non-empty folder fails, so the folder and its file must survive
    // unchanged.
    const fs::path folder_target = dir_.path() / "folder";
    fs::create_directory(folder_target);
    write_file(folder_target / "inside", "x");
    const auto done = make(key_, folder_target).install(package);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, ErrorKind::install);
    EXPECT_TRUE(updater::to_string(done.error()).starts_with("could not install the update: cannot replace"))
        << updater::to_string(done.error());
    EXPECT_EQ(read_file(folder_target / "inside"), "x");
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"folder", "velarind"}));
    fs::remove_all(folder_target);
  }
  {  // The executable is not there (as when the running one was removed).
    // A path that does not exist, like the name a deleted running program shows.
    const auto done = make(key_, dir_.path() / "velarind (deleted)").install(package);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, ErrorKind::install);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
  }
  {  // Writing fails part-way.
    // With an 8-byte file size limit the package cannot be written whole; the temporary must be
    // removed and the target left as it was.
    test_support::FileSizeLimit limit(8);
    const auto done = make(key_, target_).install(package);
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(updater::to_string(done.error()).starts_with("could not install the update: cannot write"))
        << updater::to_string(done.error());
  }
  EXPECT_EQ(read_file(target_), kOld);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});

  {  // The rename fails over the old file itself.
    Immutable frozen(target_);
    // GTEST_SKIP ends the test here, so the folder case after it is skipped too on such file
    // systems.
    if (!frozen.set()) GTEST_SKIP() << "file system has no immutable attribute here";
    const auto done = make(key_, target_).install(package);
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(updater::to_string(done.error()).starts_with("could not install the update: cannot replace"))
        << updater::to_string(done.error());
  }
  EXPECT_EQ(read_file(target_), kOld);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
  {  // No temporary file can be made in the folder.
    // In an immutable folder no entry can be created, so the temporary file cannot be made.
    Immutable frozen(dir_.path());
    ASSERT_TRUE(frozen.set());
    const auto done = make(key_, target_).install(package);
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(updater::to_string(done.error()).starts_with("could not install the update: cannot create"))
        << updater::to_string(done.error());
  }
  EXPECT_EQ(read_file(target_), kOld);
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"velarind"});
}

#if defined(VELARIND_TEST_HOOKS)
// At every pause point the executable is the old one or the new one, whole; the temporary is
// locked for as long as it exists under its own name.
TEST_F(UpdaterWithKeys, InstallStepHookSeesOnlyWholeExecutables) {
  using HookRecord = test_support::ReplaceStepRecord;
  // The hook is called after each install step and records the step, the target's contents and
  // whether the temporary is locked.
  const HookRecord record(target_);
  updater::testing::set_install_step_hook(&HookRecord::after);
  const auto done = make(key_, target_).install(verified(kNew));
  updater::testing::set_install_step_hook(nullptr);
  ASSERT_TRUE(done.has_value());
  using S = updater::InstallStep;
  // The expected order: the temporary is created, written, flushed, renamed over the target, then
  // the folder is flushed.
  EXPECT_EQ(HookRecord::steps,
            (std::vector<S>{S::temp_file_created, S::written, S::flushed, S::renamed, S::folder_flushed}));
  // The target is old through the flush and new from the rename on, never partly written.
  EXPECT_EQ(HookRecord::contents,
            (std::vector<std::string>{std::string(kOld), std::string(kOld), std::string(kOld), std::string(kNew),
                                      std::string(kNew)}));
  // The temporary is locked from creation through the flush; after the rename it no longer exists
  // under its own name.
  EXPECT_EQ(HookRecord::temp_locked, (std::vector<bool>{true, true, true, false, false}));
}
#endif

}  // namespace
