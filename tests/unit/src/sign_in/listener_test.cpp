#include "src/sign_in/listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/sign_in/request.h"
#include "tests/unit/src/sign_in/loopback_client.h"

namespace {

using namespace std::chrono_literals;
using sign_in::testing::connect_loopback;
using sign_in::testing::exchange;
using sign_in::testing::read_all;
using sign_in::testing::readable_within;
using sign_in::testing::send_text;

constexpr std::string_view kStart = "https://velarind.test/app/home?from=desk";
constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kRedeemPrefix =
    "https://velarind.test/api/auth/desktop/redeem?from=desk&code=";

const std::string kOk = sign_in::answer(true);
const std::string kNotFound = sign_in::answer(false);

// One listener thread as start_sign_in leaves it behind: it owns the listening socket, so the
// port closes when the thread ends.
class RunningListener {
 public:
  explicit RunningListener(std::optional<std::string> next = std::nullopt) {
    auto listener = sign_in::open_loopback_listener();
    if (!listener) throw std::runtime_error(listener.error());
    port_ = listener->port;
    thread_ = std::thread([this, socket = std::move(listener->socket), next = std::move(next)]() mutable {
      {
        const sign_in::Socket owned = std::move(socket);
        const sign_in::Secret verifier{std::string(kVerifier)};
        sign_in::serve_sign_in(
            owned, kFlight, current_, verifier, next, [] { return *url::Url::parse(kStart); },
            [this](url::Url redeem) { delivered_.push_back(std::string(redeem.href())); });
      }
      done_.store(true);
    });
  }
  ~RunningListener() {
    if (thread_.joinable()) {
      advance();
      thread_.join();
    }
  }

  std::uint16_t port() const { return port_; }
  void advance() { current_.fetch_add(1, std::memory_order_relaxed); }
  // Waits for the thread to end and its socket to close; false when it still runs after `limit`.
  bool ended_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done_.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    thread_.join();
    return true;
  }
  // Read only after ended_within() returned true.
  const std::vector<std::string>& delivered() const { return delivered_; }

 private:
  static constexpr std::uint64_t kFlight = 7;
  std::atomic<std::uint64_t> current_{kFlight};
  std::uint16_t port_ = 0;
  std::vector<std::string> delivered_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(Listener, AnswersEveryOtherRequestWithNotFoundAndKeepsWaiting) {
  RunningListener listener;
  const std::string_view requests[] = {
      "GET /done/?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /DONE?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /done HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /done?state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /done?code= HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /done?code=&code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "get /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "POST /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
      "HEAD /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET  /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET http://127.0.0.1:1/other?code=abc HTTP/1.1\r\n\r\n",
  };
  for (const std::string_view request : requests) {
    EXPECT_EQ(exchange(listener.port(), request), kNotFound) << request;
  }
  // A client that connects and sends nothing before closing its side gets the same.
  EXPECT_EQ(exchange(listener.port(), "", /*close_sending=*/true), kNotFound);

  EXPECT_EQ(exchange(listener.port(), "GET /done?code=last HTTP/1.1\r\n\r\n"), kOk);
  ASSERT_TRUE(listener.ended_within(2s));
  ASSERT_EQ(listener.delivered().size(), 1u);
}

}  // namespace

namespace {

TEST(Listener, SignsInWithTheFirstCodeAndEncodesItAgainForTheRedeemAddress) {
  struct Case {
    std::string_view request;
    bool close_sending;
    std::string_view redeem_tail;  // the redeem address after "code="
  };
  const Case cases[] = {
      {"GET /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1:5\r\nUser-Agent: test\r\nAccept: */*\r\n\r\n", false,
       "abc&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
      {"GET /done?code=first&code=second HTTP/1.1\r\n\r\n", false,
       "first&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
      {"GET /done?state=s&code=a+b%2Bc%26d%3D%7e HTTP/1.1\r\n\r\n", false,
       "a+b%2Bc%26d%3D%7E&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
      {"GET /done?code=%C3%A9t%C3%A9 HTTP/1.1\r\n\r\n", false,
       "%C3%A9t%C3%A9&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
      {"GET /done?code=\xFF HTTP/1.1\r\n\r\n", false,
       "%EF%BF%BD&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
      // Line ends of bare line feeds never look like the end of the head: read until the peer closes.
      {"GET /done?code=lf HTTP/1.1\nHost: 127.0.0.1\n\n", true,
       "lf&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
  };
  for (const Case& c : cases) {
    RunningListener listener;
    const auto sent_at = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(listener.port(), c.request, c.close_sending), kOk) << c.request;
    // The blank line ends the read; the 5 s receive time-out plays no part.
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 3s) << c.request;
    ASSERT_TRUE(listener.ended_within(2s)) << c.request;
    ASSERT_EQ(listener.delivered().size(), 1u) << c.request;
    EXPECT_EQ(listener.delivered()[0], std::string(kRedeemPrefix) + std::string(c.redeem_tail)) << c.request;
    // After the code the port is closed: a late request for the site icon is refused.
    EXPECT_EQ(connect_loopback(listener.port()).error, ECONNREFUSED);
  }
}

TEST(Listener, CarriesNextIntoTheRedeemAddressWhenGiven) {
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {std::nullopt, ""},
      {"", "&next="},
      {"/inbox?tab=1 2&x=é", "&next=%2Finbox%3Ftab%3D1+2%26x%3D%C3%A9"},
  };
  for (const auto& [next, tail] : cases) {
    RunningListener listener(next);
    EXPECT_EQ(exchange(listener.port(), "GET /done?code=c HTTP/1.1\r\n\r\n"), kOk);
    ASSERT_TRUE(listener.ended_within(2s));
    ASSERT_EQ(listener.delivered().size(), 1u);
    EXPECT_EQ(listener.delivered()[0],
              std::string(kRedeemPrefix) + "c&verifier=" + std::string(kVerifier) + std::string(tail));
  }
}

TEST(Listener, BareLineFeedsWaitForThePeerToClose) {
  RunningListener listener;
  auto client = connect_loopback(listener.port());
  ASSERT_EQ(client.error, 0);
  send_text(client.socket, "GET /done?code=abc HTTP/1.1\nHost: 127.0.0.1\n\n");
  EXPECT_FALSE(readable_within(client.socket, 300ms)) << "answered before the request ended";
  ::shutdown(client.socket.get(), SHUT_WR);
  EXPECT_EQ(read_all(client.socket), kOk);
  ASSERT_TRUE(listener.ended_within(2s));
  EXPECT_EQ(listener.delivered().size(), 1u);
}

TEST(Listener, AnIdleListenerEndsSoonAfterItsFlightAndItsPortRefuses) {
  RunningListener listener;
  EXPECT_EQ(exchange(listener.port(), "GET / HTTP/1.1\r\n\r\n"), kNotFound);  // it is listening
  listener.advance();
  // One poll interval is 100 ms; allow ample slack for a loaded machine.
  ASSERT_TRUE(listener.ended_within(1s));
  EXPECT_TRUE(listener.delivered().empty());
  EXPECT_EQ(connect_loopback(listener.port()).error, ECONNREFUSED);
}

TEST(Listener, ACodeReadWhileTheFlightChangesGetsThePageButNoRedeem) {
  RunningListener listener;
  auto client = connect_loopback(listener.port());
  ASSERT_EQ(client.error, 0);
  send_text(client.socket, "GET /done?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // Give the listener time to accept and start reading before the flight moves on.
  std::this_thread::sleep_for(300ms);
  listener.advance();
  // The blank line is split over two receives; it still ends the read at once.
  const auto sent_at = std::chrono::steady_clock::now();
  send_text(client.socket, "\r\n");
  EXPECT_EQ(read_all(client.socket), kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 3s);
  ASSERT_TRUE(listener.ended_within(2s));
  EXPECT_TRUE(listener.delivered().empty());
}

TEST(Listener, ARequestCutOffIsParsedAfterTheReceiveTimeOut) {
  RunningListener listener;
  auto client = connect_loopback(listener.port());
  ASSERT_EQ(client.error, 0);
  const auto sent_at = std::chrono::steady_clock::now();
  send_text(client.socket, "GET /done?code=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc");
  EXPECT_EQ(read_all(client.socket), kOk);
  EXPECT_GE(std::chrono::steady_clock::now() - sent_at, 4500ms);
  ASSERT_TRUE(listener.ended_within(2s));
  ASSERT_EQ(listener.delivered().size(), 1u);
  EXPECT_EQ(listener.delivered()[0], std::string(kRedeemPrefix) + "slow&verifier=" + std::string(kVerifier));
}

}  // namespace

namespace {

TEST(Listener, AFullBufferEndsTheRequestWithoutWaiting) {
  RunningListener listener;
  std::string request = "GET /done?code=big HTTP/1.1\r\nX-Pad: ";
  request.resize(sign_in::kRequestBufferSize, 'a');
  auto client = connect_loopback(listener.port());
  ASSERT_EQ(client.error, 0);
  const auto sent_at = std::chrono::steady_clock::now();
  send_text(client.socket, request);
  EXPECT_EQ(read_all(client.socket), kOk);
  // Well under the 5 s receive time-out: the full buffer, not the time-out, ended the read.
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 3s);
  ASSERT_TRUE(listener.ended_within(2s));
  EXPECT_EQ(listener.delivered().size(), 1u);
}

}  // namespace
