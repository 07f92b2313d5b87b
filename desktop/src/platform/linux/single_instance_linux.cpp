/*
 * Keeps one instance per user, by way of a Unix socket. A start first connects to the socket: when
 * the user's own instance listens there, it sends a byte and reports the hand-over; when nobody
 * does, it binds the socket and becomes the first. On that first instance, accept_knock takes the
 * connections of later starts.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qz::platform {
namespace {

// $XDG_RUNTIME_DIR belongs to the user alone; otherwise a private folder under /tmp.
std::string socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (runtime != nullptr && runtime[0] == '/') {
    dir = runtime;
  } else {
    dir = "/tmp/zumbrix5-ai-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    // lstat does not follow a link, so the folder itself must be the user's and closed to others:
    // mode 0755 leaves 055 under the mask and is refused.
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
      return {};
    }
  }
  return dir + "/zumbrix5-ai.sock";
}

bool fill_address(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL, which the memset has put there; an empty
  // path is socket_path's failure.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

}  // namespace

SingleInstance::Outcome SingleInstance::acquire(std::unique_ptr<SingleInstance>* held) {
  sockaddr_un address{};
  if (!fill_address(socket_path(), &address)) return Outcome::unavailable;
  // The second pass is for an address that another start has taken after the knock: it is knocked
  // at in turn.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (knock < 0) return Outcome::unavailable;
    if (connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool ours = same_user(knock);
      if (ours) {
        const char message = 's';
        (void)!send(knock, &message, 1, MSG_NOSIGNAL);
      }
      close(knock);
      if (ours) return Outcome::handed_over;
      return Outcome::unavailable;
    }
    const int failure = errno;
    close(knock);
    // A socket file nobody listens on is left over from an ended instance.
    if (failure == ECONNREFUSED) unlink(address.sun_path);

    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return Outcome::unavailable;
    // Others get no access to the socket file that bind makes. The mask holds for the whole
    // process, so it is put back at once.
    const mode_t old_mask = umask(077);
    const int bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old_mask);
    if (bound == 0 && listen(listener, 8) == 0) {
      held->reset(new SingleInstance(listener));
      return Outcome::first;
    }
    close(listener);
    if (errno != EADDRINUSE) return Outcome::unavailable;
  }
  return Outcome::unavailable;
}

// The socket file stays behind; the next start is refused there and removes it.
SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

bool SingleInstance::accept_knock() {
  // The listener does not block, so with nobody waiting this fails at once. The byte is not read:
  // the connection itself is the message.
  const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return false;
  const bool ours = same_user(peer);
  close(peer);
  return ours;
}

}  // namespace qz::platform
