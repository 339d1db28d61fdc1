/*
 * Checks the proof-key helpers two ways. A fixed verifier must encode and hash to known strings.
 * Freshly made keys must be 43 characters of unpadded base64url, distinct across eight draws, with
 * a challenge equal to the base64url of a SHA-256 computed by a separate openssl process.
 * openssl_sha256 pipes the text to that child and collects its binary digest.
 */
#include "src/sign_in/proof_key.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "base/encoding/base64.h"

namespace {

// SHA-256 of `text` as computed by OpenSSL's command-line tool, an implementation independent
// of the one under test. Empty when the tool cannot be run.
std::vector<std::uint8_t> openssl_sha256(std::string_view text) {
  // to_child carries the text to openssl's stdin and from_child carries its stdout back. Both are
  // close-on-exec so the parent's ends do not leak into the child, while dup2 gives the child's
  // descriptors 0 and 1 without that flag.
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return {};
  if (::pipe2(from_child, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  char* const argv[] = {const_cast<char*>("openssl"), const_cast<char*>("dgst"), const_cast<char*>("-sha256"),
                        const_cast<char*>("-binary"), nullptr};
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the tool is named by its full path.
  const int spawned = ::posix_spawn(&pid, "/usr/bin/openssl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::vector<std::uint8_t> digest;
  if (spawned == 0) {
    (void)::write(to_child[1], text.data(), text.size());
    ::close(to_child[1]);
    std::uint8_t chunk[64];
    // Reads until openssl closes its stdout, which happens only because the write end was closed
    // first and openssl saw end of input.
    for (ssize_t n; (n = ::read(from_child[0], chunk, sizeof chunk)) > 0;) digest.insert(digest.end(), chunk, chunk + n);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed or abnormal exit empties the result, so the caller's check for 32 bytes reports the
    // tool as unusable instead of comparing a partial digest.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) digest.clear();
  } else {
    ::close(to_child[1]);
  }
  ::close(from_child[0]);
  return digest;
}

bool is_base64url_unpadded(std::string_view text) {
  // Accepts only the 64 URL-safe characters, so '+', '/' and '=' padding fail; an empty string
  // passes.
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string_view::npos;
}

TEST(ProofKey, MatchesRfc7636Example) {
  const std::array<std::uint8_t, 32> octets = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,
                                               125, 216, 173, 187, 186, 22,  212, 37, 77, 105, 214,
                                               191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // A fixed byte vector with a known encoding and challenge, so both the encoder and challenge_for
  // are pinned to exact output.
  const std::string verifier = encoding::base64url_encode_unpadded(octets);
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(sign_in::challenge_for(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(ProofKey, FreshKeysAreWellFormedAndAgreeWithOpenSsl) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const sign_in::ProofKey key = sign_in::make_proof_key();
    const std::string_view verifier = key.verifier.view();
    ASSERT_EQ(verifier.size(), 43u);
    // A SHA-256 digest is 32 bytes, and 256 bits at 6 bits per character round up to 43 characters
    // without padding.
    ASSERT_EQ(key.challenge.size(), 43u);
    EXPECT_TRUE(is_base64url_unpadded(verifier)) << "verifier has a character outside base64url";
    EXPECT_TRUE(is_base64url_unpadded(key.challenge)) << key.challenge;
    // emplace reports false for a verifier already in the set.
    EXPECT_TRUE(seen.emplace(verifier).second) << "a verifier repeated";

    const std::vector<std::uint8_t> digest = openssl_sha256(verifier);
    // ASSERT ends the test here when openssl could not be run, rather than comparing against an
    // empty digest.
    ASSERT_EQ(digest.size(), 32u) << "openssl dgst could not be run";
    EXPECT_EQ(key.challenge, encoding::base64url_encode_unpadded(digest));
  }
}

}  // namespace
