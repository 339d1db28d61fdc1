// The verifier leaves the process only inside the redeem address: a whole listener run, with
// its error paths, writes nothing that contains it, and the only answers on the wire are the
// two fixed ones.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "src/sign_in/listener.h"
#include "src/sign_in/proof_key.h"
#include "src/sign_in/request.h"
#include "tests/unit/src/sign_in/loopback_client.h"

namespace {

TEST(Secrecy, TheVerifierAppearsOnlyInTheRedeemAddress) {
  sign_in::ProofKey key = sign_in::make_proof_key();
  const std::string verifier(key.verifier.view());
  auto listener = sign_in::open_loopback_listener();
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port;
  std::atomic<std::uint64_t> current{3};
  std::string delivered;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::thread thread([&, socket = std::move(listener->socket)] {
    sign_in::serve_sign_in(
        socket, 3, current, key.verifier, "next", [] { return *url::Url::parse("https://velarind.test/"); },
        [&](url::Url redeem) { delivered = redeem.href(); });
  });
  std::string wire;
  for (const char* request : {"GET /done?code= HTTP/1.1\r\n\r\n", "BREW /done?code=x\r\n\r\n", "\xFF\xFE\r\n\r\n",
                              "GET /done?code=ok HTTP/1.1\r\n\r\n"}) {
    wire += sign_in::testing::exchange(port, request);
  }
  thread.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(out.find(verifier), std::string::npos);
  EXPECT_EQ(err.find(verifier), std::string::npos);
  EXPECT_EQ(wire.find(verifier), std::string::npos);
  EXPECT_EQ(wire, sign_in::answer(false) + sign_in::answer(false) + sign_in::answer(false) + sign_in::answer(true));
  EXPECT_EQ(delivered, "https://velarind.test/api/auth/desktop/redeem?code=ok&verifier=" + verifier + "&next=next");
}

}  // namespace
