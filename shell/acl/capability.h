// A capability: a set of permissions granted to some windows and pages, added at run time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Capability {
  std::string identifier{};
  std::string description{};
  // Remote URL patterns (see url_pattern.h), one grant context each.
  std::vector<std::string> remote_urls{};
  // Whether pages served from the asset table are covered too.
  bool local = false;
  // Glob patterns (see glob.h) of window and web-view labels.
  std::vector<std::string> windows{};
  std::vector<std::string> webviews{};
  // Platform names ("linux", ...); absent: every platform. On any other platform the
  // capability grants nothing.
  std::optional<std::vector<std::string>> platforms{};
  // Permission or group identifiers. Without a prefix they name the program's manifest
  // "__app-acl__"; "dialog:allow-message" or "core:app:default" name another manifest's entry
  // (the prefix is everything before the last ":").
  std::vector<std::string> permissions{};
};

}  // namespace shell
