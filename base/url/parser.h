// The basic URL parser's state machine. Internal to base/url: use Url::parse and Url::set_pathname.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/url/url.h"

namespace url::detail {

class Parser {
 public:
  [[nodiscard]] static std::expected<Url, ParseError> parse(std::string_view input, const Url* base);

  // Parses `input` as a path into `url`, whose path must be empty and not opaque: the path start
  // state with a state override, as the pathname setter does.
  static void parse_path_only(Url& url, std::string_view input);

  enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
    relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host,
    port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
  };

 private:
  Parser(std::string_view input, const Url* base, Url& url, bool path_override)
      : input_(input), base_(base), url_(url), path_override_(path_override) {}

  [[nodiscard]] std::expected<void, ParseError> run(State state);

  [[nodiscard]] int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[i]) : -1;
  }
  void set_scheme(std::string scheme);
  void shorten_path();
  void finish_path_segment(int c);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  bool path_override_;
  bool special_ = false;
  std::string buffer_;
};

}  // namespace url::detail
