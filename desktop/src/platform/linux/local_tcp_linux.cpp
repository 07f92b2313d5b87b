#include "platform/local_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "common/utf8.h"

namespace qz::platform {
namespace {

// The same state as kTcpListen, in the hexadecimal text of /proc/net: 0A is 10.
constexpr const char* kListenState = "0A";
// The kernel's TCP_LISTEN state, as the socket diagnostics count states.
constexpr unsigned kTcpListen = 10;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Local addresses in /proc/net/tcp{,6} that a connection to 127.0.0.1 reaches.
bool reaches_loopback(const std::string& hex_address) {
  return hex_address == "0100007F" || hex_address == "00000000" ||
         hex_address == "00000000000000000000000000000000" || hex_address == "0000000000000000FFFF00000100007F";
}

// The same, for an address as the kernel's socket diagnostics give it (network byte order).
bool reaches_loopback(std::uint8_t family, const std::uint32_t (&address)[4]) {
  if (family == AF_INET) return address[0] == htonl(INADDR_LOOPBACK) || address[0] == 0;
  const bool v4_mapped = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xFFFF);
  return (v4_mapped && address[3] == htonl(INADDR_LOOPBACK)) ||
         (address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0);
}

// Inodes of the sockets listening on the port of 127.0.0.1, from the kernel's socket
// diagnostics, which list the listening sockets alone; nothing when they cannot be asked.
std::optional<std::set<std::string>> diagnosed_listener_inodes(std::uint16_t port) {
  std::set<std::string> inodes;
  // An IPv6 socket can also take IPv4 connections, so both families are asked, each over its own
  // socket. A failure in either gives nothing, so that half a list does not pass for a whole one.
  for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
      nlmsghdr head;
      inet_diag_req_v2 request;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // A bit mask of states: 1 << 10 is 1024, the listening state alone.
    ask.request.idiag_states = 1u << kTcpListen;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      ::close(fd);
      return std::nullopt;
    }
    alignas(nlmsghdr) char buffer[32768];
    // The answer may span several datagrams, each with several messages; NLMSG_DONE marks its end.
    for (bool done = false; !done;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        return std::nullopt;
      }
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (h->nlmsg_type == NLMSG_ERROR) {
          ::close(fd);
          return std::nullopt;
        }
        const auto* socket_info = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (ntohs(socket_info->id.idiag_sport) == port && reaches_loopback(family, socket_info->id.idiag_src)) {
          // Kept as text, the form in which /proc gives inodes.
          inodes.insert(std::to_string(socket_info->idiag_inode));
        }
      }
    }
    ::close(fd);
  }
  return inodes;
}

// Inodes of the sockets listening on the port of 127.0.0.1; nothing when they cannot be read now.
// The tables of /proc/net list every connection of the machine, which can be a hundred thousand
// lines, so they are read only when the diagnostics cannot be asked.
std::optional<std::set<std::string>> listener_inodes(std::uint16_t port) {
  // An empty set is an answer too and does not lead on to the tables.
  if (auto diagnosed = diagnosed_listener_inodes(port)) return diagnosed;
  char wanted_port[8];
  // Port 8080 becomes 1F90, as the tables write it.
  std::snprintf(wanted_port, sizeof wanted_port, "%04X", port);
  std::set<std::string> inodes;
  bool read = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    // One table may be absent, as tcp6 is without IPv6; one readable table is enough.
    if (!in) continue;
    read = true;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The two queue sizes are joined by a colon without blanks, and so are the timer's parts, so
      // each pair reads as one field and the inode is the tenth.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      const auto colon = local.find(':');
      if (colon == std::string::npos || state != kListenState) continue;
      if (local.substr(colon + 1) == wanted_port && reaches_loopback(local.substr(0, colon))) inodes.insert(inode);
    }
  }
  if (!read) return std::nullopt;
  return inodes;
}

}  // namespace

Result<std::uint16_t> free_local_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{os_error_text(errno)};
  // Port 0 lets the kernel choose; getsockname then writes the chosen port into the same struct.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int code = errno;
    ::close(fd);
    return Error{os_error_text(code)};
  }
  ::close(fd);
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

bool local_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const sockaddr_in address = loopback(port);
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // poll also wakes for a refused connection, so SO_ERROR decides; on a timeout poll returns 0.
    connected = poll(&waiting, 1, static_cast<int>(timeout.count())) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

std::optional<bool> local_port_listener_is(std::uint16_t port, std::uint32_t pid) {
  const auto inodes = listener_inodes(port);
  if (!inodes) return std::nullopt;
  if (inodes->empty()) return false;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_error;
    const std::string target = std::filesystem::read_symlink(it->path(), link_error).string();
    // A descriptor may be closed between the listing and the reading of its link; it is skipped.
    if (link_error || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
    // From "socket:[12345]", 14 characters long, this takes the 5 after the first 8.
    if (inodes->contains(target.substr(8, target.size() - 9))) return true;
  }
  // A process whose descriptors cannot be listed gives no answer, rather than a false one.
  if (ec) return std::nullopt;
  return false;
}

// The flag closes the socket at exec; a fork alone still copies it.
void keep_socket_from_children(std::uintptr_t socket) { fcntl(static_cast<int>(socket), F_SETFD, FD_CLOEXEC); }

}  // namespace qz::platform
