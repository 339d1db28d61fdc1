// The program's built-in configuration: the web application's host and everything derived from
// it, the product's names and version, and the update public key (whose text the build gives,
// see update_public_key). The one place these live.
#pragma once

#include <string_view>

namespace context::config {

inline constexpr std::string_view kHost = "velarind.app";
inline constexpr std::string_view kDefaultAddress = "https://velarind.app";
inline constexpr std::string_view kIdentifier = "app.velarind.desktop";  // the host reversed + ".desktop"
inline constexpr std::string_view kUpdateEndpoint = "https://velarind.app/download/mac/latest.json";

inline constexpr std::string_view kProductName = "Velarind";
inline constexpr std::string_view kVersion = "0.1.2";
inline constexpr std::string_view kPackageName = "velarind-desktop";
inline constexpr std::string_view kDescription = "Velarind for Mac: a window onto the deployed web app";
inline constexpr std::string_view kAuthors = "";
inline constexpr std::string_view kFrontendDir = "offline";
inline constexpr std::string_view kBundleIcon = "icons/icon.ico";

static_assert(kDefaultAddress.substr(0, 8) == "https://" && kDefaultAddress.substr(8) == kHost);
static_assert(kUpdateEndpoint.substr(0, 8 + kHost.size()) == kDefaultAddress);
static_assert(kIdentifier == "app.velarind.desktop" && kHost == "velarind.app");

// The minisign public key that every update package must be signed with, as the base64 text of
// its two-line key file. It is set, and checked, when the project is configured (the release
// key in CMakeLists.txt; a test build may replace it, and nothing else).
[[nodiscard]] std::string_view update_public_key() noexcept;

}  // namespace context::config
