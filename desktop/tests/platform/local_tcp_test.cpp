// Who listens on a port of 127.0.0.1: the sockets of this process that a connection to
// 127.0.0.1 reaches, and no others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/local_tcp.h"

namespace qz::platform {
namespace {

// A TCP socket of this process bound to the address at a free port, listening unless told not to.
class BoundSocket {
 public:
  BoundSocket(int family, const std::string& address, bool listening = true) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
      length = sizeof v6;
    }
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 && (!listening || listen(fd_, 4) == 0) &&
             getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                    : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
  }
  ~BoundSocket() { ::close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

TEST(LocalTcpTest, TheListenerOfAPortIsFoundOnlyWhereALoopbackConnectionReachesIt) {
  const struct {
    int family;
    const char* address;
    bool listening;
    bool reached;
  } cases[] = {
      {AF_INET, "127.0.0.1", true, true},
      {AF_INET, "0.0.0.0", true, true},
      {AF_INET6, "::", true, true},
      {AF_INET, "127.0.0.2", true, false},  // another loopback address
      {AF_INET, "127.0.0.1", false, false},  // bound, not listening
  };
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (const auto& c : cases) {
    BoundSocket socket(c.family, c.address, c.listening);
    ASSERT_TRUE(socket.bound()) << c.address;
    EXPECT_EQ(local_port_listener_is(socket.port(), pid), c.reached) << c.address << " listening " << c.listening;
    // Whether a connection reaches an IPv6 wildcard listener is the system's setting.
    if (c.family == AF_INET) {
      EXPECT_EQ(local_port_accepts(socket.port(), std::chrono::milliseconds(200)), c.reached) << c.address;
    }
  }
}

TEST(LocalTcpTest, AListenerOfThisProcessIsNotAnotherProcesssOwn) {
  BoundSocket socket(AF_INET, "127.0.0.1");
  ASSERT_TRUE(socket.bound());
  const pid_t parent = getppid();
  EXPECT_EQ(local_port_listener_is(socket.port(), static_cast<std::uint32_t>(parent)), false);
  EXPECT_EQ(local_port_listener_is(socket.port(), static_cast<std::uint32_t>(getpid())), true);
}

}  // namespace
}  // namespace qz::platform
