#pragma once
// The shell's local origin: the private URI scheme under which the embedded asset table is
// served to web views.

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kLocalScheme = "velarind";
inline constexpr std::string_view kLocalOrigin = "velarind://localhost";

// The address of a local page, for example "offline.html" -> "velarind://localhost/offline.html".
[[nodiscard]] inline std::string local_page_address(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  std::string text(kLocalOrigin);
  text += '/';
  text += page;
  return text;
}

}  // namespace shell
