#pragma once
// One client connection of the local server: reads its requests, runs each handler on the threads
// for its kind of work and writes the answers, until the client leaves or a limit ends it.

#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "server/http/listener_limits.h"
#include "server/http/router.h"

namespace qz::server {

// Runs a handler's job on the threads for its kind of work; called on an event thread.
using WorkDispatcher = std::function<void(Work, std::function<void()>)>;

// Starts serving the accepted socket; the connection keeps itself alive while it has work, and
// holds `place` (its place among the listener's connections) until it ends.
void serve_connection(boost::asio::ip::tcp::socket socket, const ListenerLimits& limits,
                      std::shared_ptr<const Router> router, std::shared_ptr<const WorkDispatcher> dispatch,
                      std::shared_ptr<void> place);

}  // namespace qz::server
