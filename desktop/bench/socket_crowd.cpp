// Holds N loopback TCP connections open (2N sockets in the system's tables) until it is ended:
// `bench_socket_crowd N`. Prints "ready" once they are all established. They end with a reset,
// so that none is left waiting in TIME_WAIT after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void reset_on_close(int fd) {
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace

int main(int argc, char** argv) {
  const long connections = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listener");
    return 1;
  }
  for (long i = 0; i < connections; ++i) {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const int accepted = client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
                             ? -1
                             : accept(listener, nullptr, nullptr);
    if (accepted < 0) {
      std::perror("connection");
      return 1;
    }
    reset_on_close(client);
    reset_on_close(accepted);
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;;) pause();
}
