/*
 * Every answer goes through answer(), which empties sink_ before calling the sink. That is how a
 * call is answered at most once, and how the destructor and move-assignment turn an unanswered
 * call into a kDroppedText rejection.
 */
#include "shell/ipc/command_call.h"

#include <utility>

namespace shell {

Responder& Responder::operator=(Responder&& other) noexcept {
  // Without this guard, self-assignment would reject the held call and then take over its own
  // emptied sink.
  if (this != &other) {
    (void)reject(std::string(kDroppedText));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() { (void)reject(std::string(kDroppedText)); }

bool Responder::resolve(nlohmann::json value) { return answer(CommandAnswer(std::move(value))); }

bool Responder::reject(std::string text) { return answer(std::unexpected(std::move(text))); }

bool Responder::answer(CommandAnswer answer) {
  if (!sink_) return false;
  // The sink is taken out before it runs, so answered() is already true inside it and any
  // re-entrant answer returns false.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
  return true;
}

}  // namespace shell
