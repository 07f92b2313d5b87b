#pragma once
// TCP on 127.0.0.1: a free port, a quick connect and who listens (for the speech servers), and
// sockets kept from child programs; one backend per platform.

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/result.h"

namespace qz::platform {

// A port that the system hands out as free on 127.0.0.1 (bound as port 0, read, closed). The
// error is the system's message followed by " (os error N)".
Result<std::uint16_t> free_local_port();

// Whether a connection to 127.0.0.1:port is accepted within the time-out; it is closed at once.
bool local_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

// Whether the socket that listens on port of 127.0.0.1 belongs to the process (a read of the
// system's whole socket tables); nothing when they or the process's descriptors cannot be read
// now.
std::optional<bool> local_port_listener_is(std::uint16_t port, std::uint32_t pid);

// Keeps the socket (its native handle) from the programs this one starts, so that a speech
// server never holds the local server's port or a connection open.
void keep_socket_from_children(std::uintptr_t socket);

}  // namespace qz::platform
