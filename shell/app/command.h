#pragma once
// The slot for the program's command handler. A command call is what the command bridge delivers
// for one page call; its type is defined together with the bridge.

#include <functional>

namespace shell {

struct CommandCall;

// Returns true when it handled (and so will answer) the call.
using CommandHandler = std::function<bool(CommandCall& call)>;

}  // namespace shell
