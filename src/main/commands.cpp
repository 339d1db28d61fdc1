/*
 * Routes the calls of window `main`'s pages to their handlers. dispatch_command scans a fixed
 * table of name and handler pairs and runs the first exact match. Each handler reads its
 * arguments, rejects the call on the first bad one, and otherwise does its work and resolves with
 * null. sign_in and sign_in_cancel share the managed Flight counter, which they reach through
 * take_flight. Only answer_from_task answers after its handler has returned.
 */
#include "src/main/commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/url/url.h"
#include "shell/ipc/args.h"
#include "src/main/board.h"
#include "src/main/retry.h"
#include "src/main/start_url.h"
#include "src/main/state.h"
#include "src/sign_in/sign_in.h"

namespace app {

namespace {

// The answer every command here gives on success.
void succeed(shell::Responder& responder) { (void)responder.resolve(nullptr); }

// Rejects the call with the argument-error text; for use with the readers' reasons.
void reject_argument(shell::CommandCall& call, std::string_view argument, std::string_view reason) {
  (void)call.responder.reject(shell::argument_error(call.command, argument, reason));
}

// A null result means the call has already been rejected, so callers just return; a non-null
// result leaves the call still to be answered.
Flight* take_flight(shell::CommandCall& call) {
  Flight* flight = call.app.try_state<Flight>();
  if (flight == nullptr) reject_argument(call, "flight", "state `Flight` is not managed");
  return flight;
}

// Answered at once: the probe runs on a thread of its own, and its outcome reaches the page
// only as a navigation of window `main`.
void retry(shell::CommandCall& call) {
  start_retry(call.app);
  succeed(call.responder);
}

void sign_in(shell::CommandCall& call) {
  Flight* flight = take_flight(call);
  if (flight == nullptr) return;
  // The arguments are read in the order next, locale, provider; the first faulty one decides the
  // rejection, and the later ones are never read.
  auto next = shell::read_optional_text(call.args, "next");
  if (!next) return reject_argument(call, "next", next.error());
  auto locale = shell::read_optional_text(call.args, "locale");
  if (!locale) return reject_argument(call, "locale", locale.error());
  auto provider = shell::read_optional_text(call.args, "provider");
  if (!provider) return reject_argument(call, "provider", provider.error());
  // The counter itself goes along, not a copy of its value, so the listener can notice a later
  // sign_in or sign_in_cancel.
  auto started = sign_in::start_sign_in(call.app, flight->current, std::move(*next), std::move(*locale),
                                        std::move(*provider));
  if (!started) {
    (void)call.responder.reject(std::move(started.error()));
    return;
  }
  succeed(call.responder);
}

// Nothing to do, but answered from the asynchronous runtime.
void answer_from_task(shell::CommandCall& call) {
  // The responder is moved out of the call, so `call.responder` must not be used after this line;
  // the task resolves it later on the runtime.
  auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
  call.app.spawn([responder = std::move(responder)] { succeed(*responder); });
}

void open_external(shell::CommandCall& call) {
  auto text = shell::read_required_text(call.args, "url");
  if (!text) return reject_argument(call, "url", text.error());
  // The scheme check comes before the opener, so for example "mailto:" or "file:" text is rejected
  // and never handed to the system.
  auto address = external_address(*text);
  if (!address) {
    (void)call.responder.reject(std::move(address.error()));
    return;
  }
  auto opened = open_outside(call.app, *address);
  if (!opened) {
    (void)call.responder.reject(std::move(opened.error()));
    return;
  }
  succeed(call.responder);
}

void open_settings(shell::CommandCall& call) { succeed(call.responder); }

void sign_in_cancel(shell::CommandCall& call) {
  Flight* flight = take_flight(call);
  if (flight == nullptr) return;
  // Ends every waiting sign-in listener: each one stops once the counter has moved past its
  // own flight.
  flight->current.fetch_add(1, std::memory_order_relaxed);
  succeed(call.responder);
}

void boards_on_screen(shell::CommandCall& call) {
  const nlohmann::json* value = shell::find_argument(call.args, "boards");
  if (value == nullptr) return reject_argument(call, "boards", "missing required key `boards`");
  // The list is only validated: a readable list is dropped and the call is simply resolved.
  auto boards = read_boards(*value);
  if (!boards) return reject_argument(call, "boards", boards.error());
  succeed(call.responder);
}

struct Command {
  std::string_view name;
  void (*run)(shell::CommandCall&);
};

// Two names share answer_from_task. Because a lookup stops at its first match, an entry with a
// duplicate name would never run.
constexpr Command kCommands[] = {
    {"retry", retry},
    {"sign_in", sign_in},
    {"push_state", answer_from_task},
    {"push_allow", answer_from_task},
    {"open_external", open_external},
    {"open_settings", open_settings},
    {"sign_in_cancel", sign_in_cancel},
    {"boards_on_screen", boards_on_screen},
};

}  // namespace

bool dispatch_command(shell::CommandCall& call) {
  for (const Command& command : kCommands) {
    if (call.command == command.name) {
      command.run(call);
      return true;
    }
  }
  // The call stays unanswered here; rejecting it is up to the caller.
  return false;
}

std::expected<std::string, std::string> external_address(std::string_view text) {
  auto address = url::Url::parse(text);
  if (!address) return std::unexpected(url::to_string(address.error()));
  if (address->scheme() != "https" && address->scheme() != "http") {
    return std::unexpected(std::string("only http and https open outside"));
  }
  return address->href();
}

}  // namespace app
