#pragma once
// How long the local server waits for its clients, and how many it holds at once.

#include <chrono>
#include <cstddef>
#include <optional>

namespace qz::server {

struct ListenerLimits {
  // A kept-alive connection may wait this long for its next request.
  std::chrono::milliseconds idle{std::chrono::seconds(10)};
  // From the first byte of a request to the end of its header block, however it trickles in.
  std::chrono::milliseconds header_deadline{std::chrono::seconds(10)};
  // From the end of the header block to the last byte of the body.
  std::chrono::milliseconds body_deadline{std::chrono::seconds(30)};
  // Each write of an answer.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
  // Connections held at once; more wait in the backlog. Nothing: the open-file limit less the
  // descriptors already open and a reserve for the files and calls of the handlers.
  std::optional<std::size_t> max_connections;
};

}  // namespace qz::server
