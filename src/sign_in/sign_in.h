// Desktop sign-in through the system browser.
//
// start_sign_in (main thread) starts one attempt, a "flight": it advances the flight counter,
// makes a verifier and its challenge, opens a loopback listener and starts a detached thread
// running listen_for_code, then opens the web application's sign-in start address in the
// system browser. The browser comes back to the listener with a one-time code; the listener
// answers it and, while its flight is still current, posts show_signed_in, which brings window
// "main" to the front on the redeem address.
//
// The verifier is a secret: it appears in no log, no error text and no standard error output,
// and leaves the process only inside the redeem address.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/url/url.h"
#include "shell/app/app.h"
#include "src/sign_in/secret.h"
#include "src/sign_in/socket.h"

namespace sign_in {

// Everything a listener thread needs, moved into it whole and owned by it alone. Releasing it
// releases the handle copy, closes the listening socket and wipes the verifier.
struct ListenerState {
  shell::AppHandle app;
  Secret verifier;
  std::optional<std::string> next;  // the page's `next`, unchanged; empty counts as present
  Socket listener;                  // listening, non-blocking, on 127.0.0.1
  std::uint64_t flight = 0;
};

// What the listener thread hands to the main thread.
struct SignedIn {
  shell::AppHandle app;
  url::Url redeem_url;
};

// Starts a sign-in attempt. Main thread only. `current` is the Flight counter; `next`, `locale`
// and `provider` are the page's arguments (absent when the page left them out or sent null).
// Fails with the socket error's text when the listener cannot be opened, or with the opener's
// text when the browser cannot be asked to open the start address (the listener then keeps
// waiting). A thread that cannot be started ends the program.
[[nodiscard]] std::expected<void, std::string> start_sign_in(shell::AppHandle app, std::atomic<std::uint64_t>& current,
                                                             std::optional<std::string> next,
                                                             std::optional<std::string> locale,
                                                             std::optional<std::string> provider);

// The listener thread's body: waits for the browser's code, and while the flight is current
// posts show_signed_in with the redeem address. Releases `state` when it returns.
void listen_for_code(ListenerState state);

// Main thread: unminimizes, shows and focuses window "main" (each failure ignored) and
// navigates it to the redeem address. Nothing happens when there is no such window.
void show_signed_in(SignedIn signed_in);

}  // namespace sign_in
