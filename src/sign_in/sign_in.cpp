#include "src/sign_in/sign_in.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "src/main/setup.h"
#include "src/main/start_url.h"
#include "src/main/state.h"
#include "src/sign_in/addresses.h"
#include "src/sign_in/listener.h"
#include "src/sign_in/proof_key.h"

namespace sign_in {

std::expected<void, std::string> start_sign_in(shell::AppHandle app, std::atomic<std::uint64_t>& current,
                                               std::optional<std::string> next, std::optional<std::string> locale,
                                               std::optional<std::string> provider) {
  // First of all: from here on every earlier listener ends at its next check, whatever
  // happens to this attempt.
  const std::uint64_t flight = current.fetch_add(1, std::memory_order_relaxed) + 1;

  ProofKey key = make_proof_key();

  // Error texts here come from the socket layer and the opener only; the verifier never takes
  // part in building one.
  auto listener = open_loopback_listener();
  if (!listener) return std::unexpected(std::move(listener.error()));

  const url::Url address = start_address(app::start_url(app), key.challenge, listener->port, locale, provider);

  try {
    std::thread(listen_for_code,
                ListenerState{app, std::move(key.verifier), std::move(next), std::move(listener->socket), flight})
        .detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn the sign-in listener thread: %s\n", error.what());
    std::terminate();
  }

  return app::open_outside(app, address.href());
}

void listen_for_code(ListenerState state) {
  const auto& current = state.app.state<app::Flight>().current;
  serve_sign_in(
      state.listener, state.flight, current, state.verifier, state.next, [&] { return app::start_url(state.app); },
      [&](url::Url redeem) {
        // A post that fails after the event loop has ended drops the value; nothing to do.
        (void)state.app.post([signed_in = SignedIn{state.app, std::move(redeem)}]() mutable {
          show_signed_in(std::move(signed_in));
        });
      });
}

void show_signed_in(SignedIn signed_in) {
  const std::optional<shell::Window> window = signed_in.app.get_window(app::kMainWindow);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  (void)window->navigate(signed_in.redeem_url);
}

}  // namespace sign_in
