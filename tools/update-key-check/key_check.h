// Whether a text can be the update public key compiled into the program.
//
// The program's own key reader (base/minisign) decides whether the text is a minisign public
// key, so that the build and the updater never disagree about one; the configuration then asks
// for more: the text is the 152-character base64 of a key file as minisign writes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace update_key {

inline constexpr std::size_t kConfiguredLength = 152;

// Why `text` cannot be the configured update key, as a clause that follows "it cannot be the
// update key: "; nothing when it can.
[[nodiscard]] std::optional<std::string> problem(std::string_view text);

}  // namespace update_key
