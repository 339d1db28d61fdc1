/*
 * Runs the URL Standard's parser state machine. parse cleans up the input and runs from
 * scheme_start into a new Url; parse_path_only runs only the path states on an existing Url, with
 * path_override_ set. run reads one position at a time, with at(p) giving kEof at the end. States
 * step p back to hand the current character to the next state, or forward to consume a character
 * they looked ahead at. buffer_ collects the scheme, userinfo, host, port or path segment being
 * read; each is written into url_ and the buffer cleared before the next begins.
 */
#include "base/url/parser.h"

#include "base/url/percent.h"

namespace url::detail {
namespace {

// The value of c at the end of input. States test c != kEof before casting c to char.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  // '|' is accepted as well as ':' ("C|"), but only the ':' form counts as normalized.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// "C:", "C:/x" and "C:#f" start with a drive letter; "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only a is lower-cased, so b must already be lower-case; every caller passes literal lower-case
// forms.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

// Percent-encoded dots count, in either case: "%2E" is a single-dot segment and ".%2E" a
// double-dot one.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Used for trimming: every byte up to 0x20 counts, that is, the C0 controls and the space.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Applies the parser's input clean-up: optional trimming of C0 controls and spaces, removal of
// tabs and newlines, and U+FFFD for invalid UTF-8. Returns a view into `input` when nothing but
// trimming was needed, else into `storage`.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  bool ascii = true;
  bool tabs = false;
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (is_tab_or_newline(c)) tabs = true;
  }
  // is_valid_utf8 runs only when some byte is at or above 0x80.
  const bool valid = ascii || is_valid_utf8(input);
  if (valid && !tabs) return input;
  // Invalid UTF-8 is replaced first, then tabs and newlines are removed from the copy.
  storage = valid ? std::string(input) : utf8_lossy(input);
  std::erase_if(storage, is_tab_or_newline);
  return storage;
}

}  // namespace

std::expected<Url, ParseError> Parser::parse(std::string_view input, const Url* base) {
  // storage must outlive the parser, because prepared may point into it.
  std::string storage;
  const std::string_view prepared = prepare_input(input, true, storage);
  Url url;
  Parser parser(prepared, base, url, false);
  auto result = parser.run(State::scheme_start);
  if (!result) return std::unexpected(result.error());
  return url;
}

void Parser::parse_path_only(Url& url, std::string_view input) {
  std::string storage;
  const std::string_view prepared = prepare_input(input, false, storage);
  Parser parser(prepared, nullptr, url, true);
  // No scheme state runs here, so specialness is taken from the URL itself.
  parser.special_ = url.is_special();
  // The path states cannot fail.
  (void)parser.run(State::path_start);
}

void Parser::set_scheme(std::string scheme) {
  // special_ must change whenever the scheme does; every state that sets the scheme goes through
  // here.
  url_.scheme_ = std::move(scheme);
  special_ = is_special_scheme(url_.scheme_);
}

// The path is kept as "/seg/seg", so removing everything from the last '/' drops the last segment:
// "/a/b" becomes "/a". A file path made only of a drive letter ("/C:") is never shortened.
void Parser::shorten_path() {
  std::string& path = url_.path_;
  if (url_.scheme_ == "file" && path.size() == 3 && path[0] == '/' &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.erase(slash);
}

// The end of a path segment in the path state: dot segments, drive letters, then the segment.
void Parser::finish_path_segment(int c) {
  // slash tells whether more segments follow the current one.
  const bool slash = c == '/' || (special_ && c == '\\');
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    // A ".." or "." in the last segment leaves a trailing slash: "/a/b/.." ends at EOF, shortens
    // to "/a", then becomes "/a/".
    if (!slash) url_.path_ += '/';
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash) url_.path_ += '/';
  } else {
    // Only the first segment of a file path is normalized, so "C|" becomes "C:".
    if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    url_.path_ += '/';
    url_.path_ += buffer_;
  }
  buffer_.clear();
}

std::expected<void, ParseError> Parser::run(State state) {
  const auto n = static_cast<std::ptrdiff_t>(input_.size());
  // These flags belong to the authority and host states of one run and start false on each call.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // p goes up to n inclusive, so the end of input is handled exactly once as kEof before the break
  // at the bottom.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer_ += ascii_lower(static_cast<char>(c));
          state = State::scheme;
        } else {
          // Input that does not start with a letter has no scheme; the character is read again in
          // no_scheme.
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                          c == '+' || c == '-' || c == '.')) {
          buffer_ += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer_));
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special_) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            // The '/' after the colon is consumed here; path_or_authority looks at the next
            // character.
            state = State::path_or_authority;
            ++p;
          } else {
            // A non-special scheme with no '/' after the colon ("mailto:x") gets an opaque path.
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          // A character that cannot be in a scheme, or the end of input, before any ':' means
          // there was no scheme. p = -1 makes the next pass start again at position 0.
          buffer_.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr) return std::unexpected(ParseError::relative_url_without_base);
        // Against a base with an opaque path, only a fragment ("#x") can be resolved.
        if (base_->opaque_path_ && c != '#') return std::unexpected(ParseError::relative_url_with_opaque_base);
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::fragment;
        } else {
          // A file base resolves through the file state; any other base through relative.
          state = base_->scheme_ != "file" ? State::relative : State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special_ && c == '\\')) {
          state = State::relative_slash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            // Other input is a relative path: the base's last segment is dropped before the new
            // one is added. Base "/a/b" and input "c" give "/a/c".
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // Input such as "/x" keeps the base's authority and replaces its path.
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          // Missing slashes after a special scheme are tolerated; the character is read again.
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      // Any number of slashes and backslashes is skipped before the authority.
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // A second '@' means the earlier one belonged to the userinfo, so it is put back into
          // the text before this part is encoded.
          if (at_sign_seen) buffer_.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer_) {
            // The first ':' divides username from password; any later colon is encoded into the
            // password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url_.password_ : url_.username_,
                                   static_cast<unsigned char>(b), EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && buffer_.empty()) return std::unexpected(ParseError::empty_host);
          // p moves back by the buffered length plus one, so after ++p the host state reads the
          // buffered text again from its first character.
          p -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::host:
        // A ':' inside brackets belongs to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer_.empty()) return std::unexpected(ParseError::empty_host);
          auto host = parse_host(buffer_, special_);
          if (!host) return std::unexpected(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --p;
          // Special URLs need a non-empty host; other URLs get the empty host.
          if (special_ && buffer_.empty()) return std::unexpected(ParseError::empty_host);
          if (buffer_.empty()) {
            url_.host_ = Host{HostKind::empty, {}};
          } else {
            auto host = parse_host(buffer_, special_);
            if (!host) return std::unexpected(host.error());
            url_.host_ = std::move(*host);
          }
          buffer_.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // The check runs after each digit, so a long run of digits fails before the value
              // can overflow.
              if (port > 65535) return std::unexpected(ParseError::port_out_of_range);
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url_.scheme_) == value) {
              url_.port_.reset();
            } else {
              url_.port_ = value;
            }
            buffer_.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::unexpected(ParseError::invalid_port);
        }
        break;

      case State::file:
        // The empty host is only a default; later branches may replace it.
        set_scheme("file");
        url_.host_ = Host{HostKind::empty, {}};
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // Input that starts with a drive letter replaces the base's whole path instead of
            // resolving against it.
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(p)))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            const std::string_view rest = c == kEof ? std::string_view{} : input_.substr(static_cast<std::size_t>(p));
            if (!starts_with_windows_drive_letter(rest) && base_->path_.size() >= 3 &&
                is_normalized_windows_drive_letter(std::string_view(base_->path_).substr(1, 2)) &&
                (base_->path_.size() == 3 || base_->path_[3] == '/')) {
              url_.path_ += base_->path_.substr(0, 3);
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer_)) {
            state = State::path;  // the buffer is kept: it becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host_ = Host{HostKind::empty, {}};
            state = State::path_start;
          } else {
            auto host = parse_host(buffer_, special_);
            if (!host) return std::unexpected(host.error());
            // "localhost" becomes the empty host.
            if (host->text == "localhost") host = Host{HostKind::empty, {}};
            url_.host_ = std::move(*host);
            buffer_.clear();
            state = State::path_start;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (special_) {
          state = State::path;
          // One leading slash or backslash is consumed; any other character is read again as part
          // of the path.
          if (c != '/' && c != '\\') --p;
        } else if (!path_override_ && c == '?') {
          url_.query_ = std::string();
          state = State::query;
        } else if (!path_override_ && c == '#') {
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        } else if (path_override_ && url_.host_.kind == HostKind::none) {
          url_.path_ += '/';
        }
        break;

      case State::path:
        // Under path_override_, '?' and '#' are path data, not delimiters, and are encoded into
        // the segment.
        if (c == kEof || c == '/' || (special_ && c == '\\') || (!path_override_ && (c == '?' || c == '#'))) {
          finish_path_segment(c);
          if (c == '?') {
            url_.query_ = std::string();
            state = State::query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::fragment;
          }
        } else {
          append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it survives the trimming
          // of a later re-parse.
          const int next = at(p + 1);
          url_.path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          // Other characters of an opaque path are kept, with those in the C0 control set
          // percent-encoded.
          append_percent_encoded(url_.path_, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          // Special and non-special URLs use different encode sets for the query.
          append_percent_encoded(*url_.query_, static_cast<unsigned char>(c),
                                 special_ ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) append_percent_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
        break;
    }
    // Stops after the pass at p == n, which handled the end of input.
    if (p >= n) break;
  }
  return {};
}

}  // namespace url::detail
