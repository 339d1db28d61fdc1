#pragma once
// The opener plug-in ("opener"): opens addresses with the system's default handler. Its
// initialisation registers an Opener as managed state; reach it with app.state<shell::Opener>().

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app/plugin.h"

namespace shell {

class Opener {
 public:
  // Hands `address` to the system's default handler for its scheme, as one argument and without
  // a shell. Returns once the handler has been started (or could not be); the error is a text
  // for the user. Main thread.
  [[nodiscard]] std::expected<void, std::string> open_url(std::string_view address) const;
};

[[nodiscard]] std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace shell
