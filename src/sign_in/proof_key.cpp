/*
 * Makes the one-time verifier and its challenge with libsodium. 32 random bytes become the
 * unpadded base64url verifier, and the challenge is the unpadded base64url of that text's SHA-256
 * digest.
 */
#include "src/sign_in/proof_key.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/encoding/base64.h"

namespace sign_in {
namespace {

void ensure_sodium() {
  // The function-local static runs sodium_init once, even across threads, and keeps its result, so
  // after a failed start every later call aborts too.
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    // Without a working generator no verifier can be made; carrying on would hand out a
    // guessable one.
    std::fputs("libsodium could not be initialised\n", stderr);
    std::abort();
  }
}

}  // namespace

ProofKey make_proof_key() {
  ensure_sodium();
  std::array<std::uint8_t, 32> random{};
  randombytes_buf(random.data(), random.size());
  Secret verifier(encoding::base64url_encode_unpadded(random));
  // The raw bytes are wiped once they are encoded, so the verifier lives on only inside the
  // Secret.
  sodium_memzero(random.data(), random.size());
  std::string challenge = challenge_for(verifier.view());
  return ProofKey{std::move(verifier), std::move(challenge)};
}

std::string challenge_for(std::string_view verifier) {
  ensure_sodium();
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return encoding::base64url_encode_unpadded(digest);
}

}  // namespace sign_in
