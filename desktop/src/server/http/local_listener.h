#pragma once
// The listening socket of the local API on 127.0.0.1 and the event-driven HTTP server behind it:
// a few event threads serve every connection; handlers run on separate threads for each kind of
// work (Work), so slow clients, idle connections and outside calls never hold up the others.

#include <cstdint>
#include <memory>

#include "common/result.h"
#include "server/http/listener_limits.h"
#include "server/http/router.h"

namespace qz::server {

class LocalListener {
 public:
  // Binds 127.0.0.1:<port> (0: a free port) without sharing the port with other sockets.
  // The error text is the system's message with its code.
  static Result<std::unique_ptr<LocalListener>> bind(std::uint16_t port, ListenerLimits limits = {});

  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  std::uint16_t port() const;

  // Serves the router's answers until the server stops or fails; returns the failure.
  Status serve(std::shared_ptr<const Router> router);

  // Ends serve(); callable from any thread.
  void stop();

 private:
  struct Server;
  explicit LocalListener(std::unique_ptr<Server> server);

  std::unique_ptr<Server> server_;
};

}  // namespace qz::server
