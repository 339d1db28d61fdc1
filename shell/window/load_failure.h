#pragma once
// Shell-internal: which failed top-level loads a window's load-failed handler hears of.

#include <glib.h>

#include <string_view>

namespace shell::detail {

// An http or https address: one whose load goes to a server. Other loads (the shell's local
// pages among them) never count as failed in the network; so a page shown in a failed load's
// place cannot fail into itself.
[[nodiscard]] bool is_web_address(std::string_view address);

// True when the engine's error for a failed load says the load failed in the network or in
// TLS. The engine's own verdicts that are no such failure are told apart by their domain and
// code: a load replaced by another navigation or stopped, one that became a download or that a
// policy refused, a plug-in's error, a scheme nobody serves. Every other error comes from the
// network stack below the engine (connection, TLS, HTTP framing, time-outs) and counts.
[[nodiscard]] bool is_network_failure(const GError& error) noexcept;

}  // namespace shell::detail
