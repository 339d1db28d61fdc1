// The updater's failures: a kind to branch on and a display text for people.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

namespace updater {

enum class ErrorKind {
  settings,          // the "updater" configuration section cannot be used
  transport,         // a request could not be made or completed (name lookup, connection, TLS)
  status,            // an answer with a status outside 200 to 299
  manifest,          // the answer is not a usable release manifest
  no_package,        // the manifest has no package for this build
  too_large,         // the manifest or the package is longer than its limit
  signature,         // the package's signature is malformed, legacy, or does not verify
  version_mismatch,  // the signature's trusted comment names another version than the manifest
  not_executable,    // the package is no executable for this machine
  does_not_start,    // the package, started on trial, did not answer as the program does
  install,           // the new executable could not be put in place; the old one is untouched
};

struct Error {
  ErrorKind kind;
  std::string message;  // complete display text, e.g. "the package download ... answered 404"
};

// The display text, as it follows "update check failed: ".
std::string to_string(const Error& error);

}  // namespace updater
