/*
 * Tests the reachability probe against real loopback sockets. Helpers bind listening or
 * non-listening TCP sockets on port 0, count accepted connections to show how many attempts
 * reached a listener, and time each probe. Literal hosts are checked by inspecting the addresses
 * probe_addresses returns, port included. Name lookups are checked in a child process with its own
 * network and mount namespaces. There, bind-mounted hosts, resolver and nsswitch files and a
 * silent UDP name server keep every lookup local and countable. Accept and query counts drain
 * their queues, so each count covers only what happened since the previous one.
 */
#include "src/main/probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/main/probe_addresses.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Move-only owner of a descriptor where -1 means empty, and the destructor closes only
// non-negative values. A move leaves the source at -1, so a descriptor is not closed twice. Move
// assignment is deleted, so an Fd gets its descriptor only when constructed.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A TCP socket bound to port 0 of a loopback address; listening unless `backlog` is negative
// (then connects to its port are refused). family AF_INET binds 127.0.0.1, AF_INET6 binds ::1.
struct Server {
  Fd fd;
  std::uint16_t port = 0;
};

std::optional<Server> loopback_server(int family, int backlog, const char* v4 = "127.0.0.1",
                                      std::uint16_t port = 0) {
  Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    sa->sin_family = AF_INET;
    ::inet_pton(AF_INET, v4, &sa->sin_addr);
    sa->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = in6addr_loopback;
    sa->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  }
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    return std::nullopt;
  }
  if (backlog >= 0 && ::listen(fd.get(), backlog) != 0) return std::nullopt;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
  // Reads back the port the kernel chose when `port` was 0, taking it from the sockaddr type that
  // matches the family.
  const std::uint16_t bound =
      ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                              : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return Server{std::move(fd), bound};
}

// Connections that reached the listener's queue so far (each probe attempt that got through).
int take_accepted(const Server& server) {
  ::fcntl(server.fd.get(), F_SETFL, O_NONBLOCK);
  int count = 0;
  // Accepts until the now non-blocking accept fails on an empty queue, closing each connection. A
  // later call therefore counts only connections made since this one.
  for (int fd; (fd = ::accept(server.fd.get(), nullptr, nullptr)) >= 0; ++count) ::close(fd);
  return count;
}

// Calls f once and pairs its result with the elapsed steady-clock time, truncated to whole
// milliseconds.
template <class F>
auto timed(F&& f) {
  const auto start = Clock::now();
  const auto result = f();
  return std::pair{result, std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

TEST(Probe, ListeningLoopbackPortIsReachableWithOneAttempt) {
  auto server = loopback_server(AF_INET, 16);
  ASSERT_TRUE(server);
  EXPECT_TRUE(app::server_reachable("127.0.0.1", server->port));
  // Exactly one accepted connection shows the probe stopped after its first successful connect.
  EXPECT_EQ(take_accepted(*server), 1);
}

TEST(Probe, RefusedPortIsUnreachableWithoutWaiting) {
  // Bound but not listening: the kernel answers a SYN with a reset. On Linux the socket is then
  // reported writable, so this also checks that the pending error is read.
  auto closed = loopback_server(AF_INET, -1);
  ASSERT_TRUE(closed);
  const auto [reachable, took] =
      timed([&] { return app::server_reachable("127.0.0.1", closed->port); });
  EXPECT_FALSE(reachable);
  // A reset arrives at once, so a duration near the connect time-out would mean the probe waited
  // instead of noticing the refusal.
  EXPECT_LT(took, milliseconds(2000));
}

TEST(Probe, Ipv6LiteralInBracketsIsProbed) {
  auto server = loopback_server(AF_INET6, 16);
  if (!server) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(app::server_reachable("[::1]", server->port));
  EXPECT_TRUE(app::server_reachable("::1", server->port));
  // Both spellings, with and without brackets, reached the same listener, one connection each.
  EXPECT_EQ(take_accepted(*server), 2);

  auto closed = loopback_server(AF_INET6, -1);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(app::server_reachable("[::1]", closed->port));
}

TEST(Probe, LiteralsGiveExactlyTheirAddress) {
  struct Case {
    const char* host;
    int family;
    const char* address;  // nullptr: no address at all
  };
  // Each literal must give exactly one address of its family, carrying the requested port, and
  // brackets are stripped only around IPv6. A bracketed IPv4 address, empty brackets and an empty
  // host must give no address, either as nullopt or as an empty list.
  const Case cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1"},
      {"10.1.2.3", AF_INET, "10.1.2.3"},
      {"[::1]", AF_INET6, "::1"},
      {"::1", AF_INET6, "::1"},
      {"[2001:db8::7]", AF_INET6, "2001:db8::7"},
      {"[127.0.0.1]", 0, nullptr},  // brackets hold IPv6 only
      {"[]", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto addresses = app::probe_addresses(c.host, 8443);
    if (!c.address) {
      EXPECT_TRUE(!addresses || addresses->empty()) << c.host;
      continue;
    }
    ASSERT_TRUE(addresses && addresses->size() == 1) << c.host;
    const auto& ss = addresses->front().storage;
    ASSERT_EQ(ss.ss_family, c.family) << c.host;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        c.family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr);
    ::inet_ntop(c.family, raw, text, sizeof text);
    EXPECT_STREQ(text, c.address) << c.host;
    // Both families keep the port in network order, so ntohs is applied before comparing with
    // 8443.
    const std::uint16_t port = c.family == AF_INET
                                   ? reinterpret_cast<const sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port;
    EXPECT_EQ(ntohs(port), 8443) << c.host;
  }
}

TEST(Probe, HandshakeThatNeverCompletesTimesOut) {
  // A listener with backlog 0 holds one connection in its queue; once that is full, Linux
  // drops further SYNs, so a connect stays pending until its own time-out.
  auto server = loopback_server(AF_INET, 0);
  ASSERT_TRUE(server);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(server->port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<Fd> fillers;
  bool stuck = false;
  // Opens up to eight non-blocking connects. The first one that is not writable within 300 ms
  // shows the queue is full and SYNs are being dropped. Every socket stays in `fillers` so the
  // queue remains full while the probe runs.
  for (int i = 0; i < 8 && !stuck; ++i) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    pollfd p{fd.get(), POLLOUT, 0};
    stuck = ::poll(&p, 1, 300) == 0;
    fillers.push_back(std::move(fd));
  }
  if (!stuck) GTEST_SKIP() << "this kernel does not leave a connect to a full queue pending";

  const auto [reachable, took] =
      timed([&] { return app::server_reachable("127.0.0.1", server->port); });
  EXPECT_FALSE(reachable);
  // The lower bound allows 50 ms of clock slack. The upper bound gives a loaded machine 3 s, so
  // the probe must give up at its own time-out rather than hang.
  EXPECT_GE(took, app::kConnectTimeout - milliseconds(50));
  EXPECT_LT(took, app::kConnectTimeout + milliseconds(3000));
}

// Records a test failure for text that does not parse and then returns a fallback URL, so the
// calling expression can still run.
url::Url parsed(const std::string& text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : *url::Url::parse("https://example.invalid/");
}

TEST(Probe, StartUrlGivesHostAndPort) {
  auto server = loopback_server(AF_INET, 16);
  auto closed = loopback_server(AF_INET, -1);
  ASSERT_TRUE(server && closed);
  const std::string open_port = std::to_string(server->port);
  EXPECT_TRUE(app::server_reachable(parsed("https://127.0.0.1:" + open_port + "/boards?x=1")));
  EXPECT_EQ(take_accepted(*server), 1);
  EXPECT_FALSE(
      app::server_reachable(parsed("https://127.0.0.1:" + std::to_string(closed->port) + "/")));
  // No host, or no port at all: nothing is tried.
  EXPECT_FALSE(app::server_reachable(parsed("mailto:someone@127.0.0.1")));
  // The zero accept count afterwards shows that neither the refused URL nor the two without a
  // usable port reached the open listener.
  EXPECT_FALSE(app::server_reachable(parsed("velarind://127.0.0.1/")));
  EXPECT_EQ(take_accepted(*server), 0);

  if (auto v6 = loopback_server(AF_INET6, 16)) {
    EXPECT_TRUE(app::server_reachable(parsed("https://[::1]:" + std::to_string(v6->port) + "/")));
  }
}

// Runs `body` in a child process with private network and mount namespaces: only a loopback
// interface, and /etc/hosts, /etc/resolv.conf, /etc/nsswitch.conf of the test's own, the name
// server being a UDP socket of the test. No name lookup can leave the machine. `body` returns
// the text of its failures, empty when all went well.
struct PrivateNet {
  Fd dns;  // the resolver's only server: counts queries, never answers
};

std::string in_private_net(const std::string& hosts,
                           const std::function<std::string(PrivateNet&)>& body) {
  // The pid in the directory name keeps concurrent test processes apart. The directory is removed
  // once the child has ended.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velarind-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "hosts") << hosts;
  // timeout:1 attempts:1 keeps a lookup against the silent server to about one second. The
  // nsswitch order files-then-dns means names listed in `hosts` never reach the server.
  std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
  std::ofstream(dir / "nsswitch.conf") << "hosts: files dns\n";

  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string result;
    const auto setup = [&]() -> std::string {
      // unshare needs privilege. Its failure is reported with a SKIP prefix so that
      // expect_in_private_net skips the test instead of failing it.
      if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return "SKIP unshare: " + std::string(std::strerror(errno));
      // A private mount tree keeps the bind mounts below inside this child's namespace instead of
      // spreading them to the host.
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mount private failed";
      for (const char* name : {"hosts", "resolv.conf", "nsswitch.conf"}) {
        const std::string from = (dir / name).string(), to = std::string("/etc/") + name;
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return "bind " + to + " failed";
      }
      Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      // A new network namespace starts with lo down, so IFF_UP is added to its current flags.
      ifreq ifr{};
      std::strcpy(ifr.ifr_name, "lo");
      if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) return "SIOCGIFFLAGS failed";
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
      if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) return "bringing lo up failed";
      return {};
    };
    result = setup();
    if (result.empty()) {
      // The fake name server is non-blocking, so take_queries can drain it without waiting.
      PrivateNet net{Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))};
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(53);
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(net.dns.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        result = "binding the fake name server failed";
      } else {
        result = body(net);
      }
    }
    (void)!::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent closed its own write end first, so this read reaches EOF once the child exits and
  // its write end closes.
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    result.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  // The child always exits with status 0 after writing, so any other outcome, such as a crash
  // inside `body`, becomes a failure text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return result;
}

// Receives until the non-blocking recv fails, so each call counts only the queries that arrived
// since the previous call.
int take_queries(PrivateNet& net) {
  int count = 0;
  char buf[1500];
  while (::recv(net.dns.get(), buf, sizeof buf, 0) >= 0) ++count;
  return count;
}

// Skips the calling test where namespaces are not available (the test needs root).
void expect_in_private_net(const std::string& hosts,
                           const std::function<std::string(PrivateNet&)>& body) {
  const std::string failures = in_private_net(hosts, body);
  if (failures.starts_with("SKIP")) GTEST_SKIP() << failures;
  EXPECT_EQ(failures, "");
}

TEST(Probe, NamesResolveThroughTheSystemResolverLiteralsDoNot) {
  expect_in_private_net("127.0.0.1 localhost\n127.0.0.1 velarind.test\n", [](PrivateNet& net) {
    std::string failures;
    const auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures += what + "; ";
    };
    auto server = loopback_server(AF_INET, 16);
    if (!server) return std::string("no listener");

    check(app::server_reachable("127.0.0.1", server->port), "literal IPv4 unreachable");
    // No query for a literal shows it was converted directly, without the resolver.
    check(take_queries(net) == 0, "literal IPv4 was looked up");
    check(take_accepted(*server) == 1, "literal IPv4: not exactly one attempt");

    // The listener is IPv4 only, so the ::1 literal must fail, and it must still not be looked up.
    check(!app::server_reachable("[::1]", server->port), "nothing listens on ::1");
    check(take_queries(net) == 0, "IPv6 literal was looked up");

    // The name resolves from the bind-mounted hosts file, because files come before dns.
    check(app::server_reachable("velarind.test", server->port), "name from hosts unreachable");
    check(take_accepted(*server) == 1, "name: not exactly one successful attempt");

    const auto [reachable, took] =
        timed([&] { return app::server_reachable("nonexistent.invalid", server->port); });
    check(!reachable, "unresolvable name reachable");
    // The name is absent from hosts, so the resolver asks the silent server and fails after its
    // one-second time-out. probe_addresses must then report nullopt, not an empty list.
    check(take_queries(net) > 0, "unresolvable name was not looked up");
    check(take_accepted(*server) == 0, "unresolvable name led to a connection");
    check(!app::probe_addresses("nonexistent.invalid", server->port),
          "lookup failure gave addresses");
    return failures;
  });
}

TEST(Probe, AddressesAreTriedInTurnUntilOneAnswers) {
  // Two addresses for one name: whichever order the resolver gives, the refused one must not
  // end the probe.
  expect_in_private_net("127.0.0.1 two.test\n127.0.0.2 two.test\n", [](PrivateNet&) {
    auto server = loopback_server(AF_INET, 16, "127.0.0.2");
    if (!server) return std::string("no listener on 127.0.0.2");
    std::string failures;
    const auto addresses = app::probe_addresses("two.test", server->port);
    if (!addresses || addresses->size() != 2) failures += "expected two addresses; ";
    if (!app::server_reachable("two.test", server->port)) failures += "second address not tried; ";
    if (take_accepted(*server) != 1) failures += "not exactly one successful attempt; ";
    return failures;
  });
}

}  // namespace
