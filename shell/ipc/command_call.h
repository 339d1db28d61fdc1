// One command call from a page, as the command bridge hands it to a command handler, and the
// responder through which it is answered.
//
// Every call is answered exactly once: by resolve() or reject(), or, when the responder is
// destroyed unanswered (a handler that forgot, a task that failed or was never run), by a
// rejection with kDroppedText. A second answer is ignored.
//
// Threads: a Responder (and so a CommandCall) has one owner at a time and may be moved to any
// thread, e.g. into a task of the asynchronous runtime, and answered or destroyed there. The
// bridge carries the answer back to the main thread, where the page's promise settles. An
// answer given after the application's event loop has ended is dropped, since the page is gone.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/app/app.h"

namespace shell {

// A command's answer: a JSON value on success, or the text the page's promise is rejected with.
using CommandAnswer = std::expected<nlohmann::json, std::string>;

inline constexpr std::string_view kDroppedText = "command was dropped without an answer";

class Responder {
 public:
  // Receives the one answer, on the thread that gives it. Must not throw.
  using Sink = std::function<void(CommandAnswer)>;

  // A responder with nowhere to answer: every answer is ignored.
  Responder() = default;
  explicit Responder(Sink sink) noexcept : sink_(std::move(sink)) {}

  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  // An unanswered call held here is rejected (dropped) before this one takes over.
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Each returns false, and does nothing, when the call has been answered already.
  bool resolve(nlohmann::json value);
  bool reject(std::string text);
  bool answer(CommandAnswer answer);

  [[nodiscard]] bool answered() const noexcept { return !sink_; }

 private:
  Sink sink_;
};

// What a command handler receives for one page call that passed the access check.
struct CommandCall {
  // The name as the page called it, byte for byte.
  std::string command;
  // The page's argument value, normally an object keyed by argument name.
  nlohmann::json args;
  // Label of the window whose page made the call.
  std::string window_label;
  // The application the calling window belongs to.
  AppHandle app;
  Responder responder;
};

}  // namespace shell
