// A text that must never be shown: the sign-in verifier.
#pragma once

#include <string>
#include <string_view>

namespace sign_in {

// Owns a secret text and wipes its bytes when released. It has no stream operator and no
// implicit conversion on purpose, so that it cannot end up in a log line or an error text by
// accident; code that needs the bytes asks for view() and takes care where they go.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) noexcept : text_(std::move(text)) {}
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  [[nodiscard]] std::string_view view() const noexcept { return text_; }

 private:
  void wipe() noexcept;

  std::string text_;
};

}  // namespace sign_in
