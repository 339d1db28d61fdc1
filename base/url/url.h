// A parsed URL following the WHATWG URL Standard: parsing (with an optional base), serializing,
// the getters of the Standard's URL API, path replacement and query appending.
//
// A Url is a plain value: copyable, movable, and safe to read from several threads at once.
// Getters that return std::string_view point into the Url and stay valid until the Url is changed
// (set_pathname, append_query_pairs), assigned to or destroyed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/url/host.h"
#include "base/url/parse_error.h"

namespace url {

namespace detail {
class Parser;
}

class Url {
 public:
  // Parses `input` (UTF-8; invalid sequences are read as U+FFFD), resolving it against `base` when
  // given. Leading and trailing C0 controls and spaces are ignored, tabs and newlines anywhere.
  [[nodiscard]] static std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  // The Standard's getters.
  [[nodiscard]] std::string href() const;
  [[nodiscard]] std::string protocol() const;         // scheme and ":"
  [[nodiscard]] std::string_view username() const { return username_; }
  [[nodiscard]] std::string_view password() const { return password_; }
  [[nodiscard]] std::string host() const;             // hostname and ":port" when there is a port
  [[nodiscard]] std::string_view hostname() const { return host_.text; }  // IPv6 in brackets
  [[nodiscard]] std::string port() const;             // "" when the port is absent or the default
  [[nodiscard]] std::string_view pathname() const { return path_; }
  [[nodiscard]] std::string search() const;           // "?" and the query, or "" when it is empty
  [[nodiscard]] std::string hash() const;             // "#" and the fragment, or "" when it is empty
  [[nodiscard]] std::string origin() const;           // ASCII serialization; "null" when opaque

  // Replaces the path as the Standard's pathname setter does; no effect on a URL with an opaque
  // path. Query and fragment stay.
  void set_pathname(std::string_view pathname);

  // Appends the pairs, form-urlencoded (form.h), to the query: after an "&" when the query is not
  // empty, without touching what is already there. The fragment stays after the query.
  void append_query_pairs(std::span<const std::pair<std::string, std::string>> pairs);

  // Parts without the punctuation the getters add.
  [[nodiscard]] std::string_view scheme() const { return scheme_; }  // lower case, no ":"
  [[nodiscard]] HostKind host_kind() const { return host_.kind; }
  [[nodiscard]] bool has_host() const { return host_.kind != HostKind::none; }
  // hostname() without the brackets of an IPv6 address: the text a resolver takes.
  [[nodiscard]] std::string_view bare_hostname() const;
  [[nodiscard]] std::optional<std::uint16_t> port_number() const { return port_; }  // explicit only
  // The explicit port, else the scheme's default port (80 for http, 443 for https, ...).
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  [[nodiscard]] std::optional<std::string_view> query() const;     // without "?"
  [[nodiscard]] std::optional<std::string_view> fragment() const;  // without "#"
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  friend bool operator==(const Url& a, const Url& b) = default;

 private:
  friend class detail::Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  Host host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  // The serialized path: "" for an empty path, "/a/b" for the segments "a" and "b", or the
  // opaque path as it is.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme ("http" -> 80), or nothing.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for the special schemes: ftp, file, http, https, ws, wss.
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

}  // namespace url
