/*
 * Turns access-control errors into log text: the kind's fixed phrase, then a colon and the failing
 * subject.
 */
#include "shell/acl/error.h"

namespace shell {

std::string to_string(AclErrorKind kind) {
  switch (kind) {
    case AclErrorKind::malformed_glob: return "malformed glob pattern";
    case AclErrorKind::malformed_url_pattern: return "malformed URL pattern";
    case AclErrorKind::unknown_manifest: return "unknown permission manifest";
    case AclErrorKind::unknown_permission: return "unknown permission";
  }
  // Reached only by a value outside the four named kinds, such as one cast from an integer.
  return "unknown access-control error";
}

std::string to_string(const AclError& error) { return to_string(error.kind) + ": " + error.subject; }

}  // namespace shell
