// The one-time verifier of a sign-in attempt and its challenge (RFC 7636, method S256).
#pragma once

#include <string>
#include <string_view>

#include "src/sign_in/secret.h"

namespace sign_in {

struct ProofKey {
  Secret verifier;        // 43 characters of unpadded base64url; leaves the process only in the redeem address
  std::string challenge;  // 43 characters: unpadded base64url of SHA-256 of the verifier's bytes
};

// A new verifier from 32 bytes of the system's cryptographically strong generator, with its
// challenge. Safe to call from any thread.
[[nodiscard]] ProofKey make_proof_key();

// Unpadded base64url of SHA-256 of `verifier`'s bytes.
[[nodiscard]] std::string challenge_for(std::string_view verifier);

}  // namespace sign_in
