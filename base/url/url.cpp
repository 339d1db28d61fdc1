/*
 * Serializes and reads back a Url from the fields the parser fills, and holds the tables of
 * special schemes and their default ports. Url::parse hands its work to detail::Parser.
 * set_pathname clears the path and then runs the parser's path-only entry, which needs an empty
 * path. href joins scheme, authority, path, query and fragment in that order, and the getters
 * build their strings anew on each call.
 */
#include "base/url/url.h"

#include "base/url/form.h"
#include "base/url/parser.h"

namespace url {

// "file" is special but has no default port, so it falls through to nothing, as any unknown scheme
// does.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  return detail::Parser::parse(input, base);
}

std::string Url::href() const {
  std::string out;
  // Adds 1 for each "?" or "#" that will be written, and 16 for the other punctuation and up to
  // five port digits.
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.text.size() + path_.size() +
              (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0) + 16);
  out += scheme_;
  out += ':';
  if (has_host()) {
    out += "//";
    // The password is written, after ":", only when it is not empty. A username "u" with an empty
    // password gives "//u@".
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_.text;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without it the first, empty, segment would read back as an authority.
    out += "/.";
  }
  // With no host and the path "//x", the output so far is "s:/.", so the href reads "s:/.//x".
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  std::string out = host_.text;
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// An empty query gives "", the same as an absent one, so only query() tells "a?" apart from "a".
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) only.
    auto inner = Url::parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // "file" is special but is not listed here, so its origin is "null".
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.text;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

void Url::set_pathname(std::string_view pathname) {
  if (opaque_path_) return;
  // Cleared first because parse_path_only needs an empty path. The query and fragment are left as
  // they are.
  path_.clear();
  detail::Parser::parse_path_only(*this, pathname);
}

void Url::append_query_pairs(std::span<const std::pair<std::string, std::string>> pairs) {
  if (pairs.empty()) return;
  // Creates an empty query when there is none, so the first pair gets no leading "&". An existing
  // "x=1" followed by the pair ("y", "2") becomes "x=1&y=2".
  std::string& query = query_ ? *query_ : query_.emplace();
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query += '&';
    append_form_urlencoded(query, name);
    query += '=';
    append_form_urlencoded(query, value);
  }
}

std::string_view Url::bare_hostname() const {
  std::string_view text = host_.text;
  // Drops the first and last characters, the brackets: "[::1]" becomes "::1".
  if (host_.kind == HostKind::ipv6) text = text.substr(1, text.size() - 2);
  return text;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  // The explicit port wins. Otherwise https gives 443, and an unknown scheme gives nothing.
  if (port_) return port_;
  return default_port(scheme_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

}  // namespace url
