#pragma once
// How long the local server waits for its clients.

#include <chrono>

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
};

}  // namespace qz::server
