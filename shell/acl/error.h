// Errors of the access-control layer: malformed patterns and capabilities that do not resolve.
#pragma once

#include <string>

namespace shell {

enum class AclErrorKind {
  malformed_glob,         // a window or web-view label pattern that does not compile
  malformed_url_pattern,  // a remote URL pattern that does not compile
  unknown_manifest,       // "key:identifier" names a manifest key that does not exist
  unknown_permission,     // the identifier is neither a permission nor a group of its manifest
};
std::string to_string(AclErrorKind);

struct AclError {
  AclErrorKind kind;
  // What failed: the pattern text, or the permission identifier as the capability wrote it.
  std::string subject;

  friend bool operator==(const AclError&, const AclError&) = default;
};
// One line for logs and for the setup step's failure message, e.g.
// "unknown permission: allow-sign_in".
std::string to_string(const AclError&);

}  // namespace shell
