#include "src/sign_in/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "base/encoding/utf8.h"
#include "src/sign_in/addresses.h"
#include "src/sign_in/request.h"

namespace sign_in {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr timeval kReceiveTimeout{.tv_sec = 5, .tv_usec = 0};

// A browser that has gone away must not take the process with it: MSG_NOSIGNAL keeps a write
// to a closed peer from raising SIGPIPE. Failures end the write and are otherwise ignored.
void send_all(const Socket& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::size_t read_request(const Socket& connection, RequestBuffer& buffer) {
  std::ranges::fill(buffer, '\0');
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t received = ::recv(connection.get(), buffer.data() + total, buffer.size() - total, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;  // closed by the peer, timed out, or failed: use what arrived
    total += static_cast<std::size_t>(received);
    if (total >= 4 && std::string_view(buffer.data(), total).find("\r\n\r\n") != std::string_view::npos) break;
  }
  return total;
}

}  // namespace

std::optional<std::string> serve_connection(Socket connection, RequestBuffer& buffer) {
  // The accepted socket may carry the listener's non-blocking mode; the request is read with
  // blocking receives bounded by the time-out. Failing to set either only changes how long a
  // slow peer can hold the listener.
  const int flags = ::fcntl(connection.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(connection.get(), F_SETFL, flags & ~O_NONBLOCK);
  (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &kReceiveTimeout, sizeof kReceiveTimeout);

  const std::size_t length = read_request(connection, buffer);
  const std::string request = encoding::utf8_lossy(std::string_view(buffer.data(), length));
  std::optional<std::string> code = code_from_target(request_target(request));
  send_all(connection, answer(code.has_value()));
  return code;
}

std::optional<std::string> wait_for_code(const Socket& listener, const std::atomic<std::uint64_t>& current,
                                         std::uint64_t flight) {
  RequestBuffer buffer;
  for (;;) {
    // The counter guards no other data, so a relaxed load is enough to notice a newer flight.
    if (current.load(std::memory_order_relaxed) != flight) return std::nullopt;
    Socket connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        std::this_thread::sleep_for(kPollInterval);
        continue;
      }
      if (error == EINTR) continue;
      return std::nullopt;
    }
    if (auto code = serve_connection(std::move(connection), buffer)) return code;
  }
}

void serve_sign_in(const Socket& listener, std::uint64_t flight, const std::atomic<std::uint64_t>& current,
                   const Secret& verifier, const std::optional<std::string>& next,
                   const std::function<url::Url()>& start_url, const std::function<void(url::Url)>& deliver) {
  const std::optional<std::string> code = wait_for_code(listener, current, flight);
  if (!code) return;
  // A newer attempt began while this request was read: the browser has its page, but this
  // code must not sign anyone in.
  if (current.load(std::memory_order_relaxed) != flight) return;
  deliver(redeem_address(start_url(), *code, verifier.view(), next));
}

}  // namespace sign_in
