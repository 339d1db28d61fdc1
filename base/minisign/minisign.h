// Verification of minisign signatures (Ed25519; prehashed "ED" and legacy "Ed").
//
// A public key is read from the two-line text of a minisign public key file (untrusted comment,
// key line), or from the standard base64 of that text, which is how configuration carries it.
// A signature is read from the four-line text of a .minisig file (untrusted comment, signature
// line, trusted comment, global signature), or from the standard base64 of that text.
// `verify` checks the key id, the signature over the data (over its BLAKE2b-512 hash for
// "ED") and the global signature over the signature and the trusted comment; only then is the
// trusted comment returned, since until that point it is just text from the sender.
//
// Thread-safety: the types are plain values; the functions keep no state of their own and may
// be called from any thread (libsodium's one-time initialisation is guarded).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace minisign {

enum class Error {
  crypto_unavailable,        // libsodium could not be initialised
  public_key_not_base64,
  public_key_malformed,      // not an untrusted comment line and a key line of 42 bytes
  public_key_algorithm,      // the key is not an Ed25519 ("Ed") key
  signature_not_base64,
  signature_malformed,       // not the four lines of a signature file with the right sizes
  signature_algorithm,       // neither "ED" nor "Ed"
  key_id_mismatch,           // signed with another key
  signature_invalid,         // the data does not match the signature
  trusted_comment_invalid,   // the global signature does not cover this trusted comment
};
std::string to_string(Error);

enum class Algorithm { prehashed, legacy };

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "; unverified
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file. Lines end in "\n" (a "\r" before it is dropped); a final
// line feed is optional.
[[nodiscard]] std::expected<PublicKey, Error> parse_public_key(std::string_view file_text);
// The standard base64 of a public key file's text.
[[nodiscard]] std::expected<PublicKey, Error> decode_public_key(std::string_view base64_text);

// The text of a signature file, lines as for the public key.
[[nodiscard]] std::expected<Signature, Error> parse_signature(std::string_view file_text);
// The standard base64 of a signature file's text.
[[nodiscard]] std::expected<Signature, Error> decode_signature(std::string_view base64_text);

// Verifies `data` and the trusted comment; returns the trusted comment once both hold.
[[nodiscard]] std::expected<std::string, Error> verify(const PublicKey& key, const Signature& signature,
                                                       std::span<const std::uint8_t> data);

}  // namespace minisign
