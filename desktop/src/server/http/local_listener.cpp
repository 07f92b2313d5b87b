// The listening socket and the event threads; each connection is served by its own task.
#include "server/http/local_listener.h"

#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/utf8.h"
#include "platform/local_tcp.h"
#include "platform/system_info.h"
#include "server/http/blocking_pool.h"
#include "server/http/connection.h"
#include "server/http/connection_gate.h"

namespace qz::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The event threads parse the requests and carry on the writes that the handlers' threads began;
// handlers run on the pools below.
constexpr int kEventThreads = 2;
constexpr std::size_t kQuickThreads = 32;
constexpr std::size_t kSearchThreads = 32;
// Each large answer is copied into its socket on these threads: a few of them keep many readers
// of large answers from taking the cores that the other routes need.
constexpr std::size_t kLargeThreads = 2;
// Outside calls may each wait up to 180 s; more of them than this wait in line.
constexpr std::size_t kOutsideThreads = 256;
// Out of descriptors or memory: accepting again at once would only fail again.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// Descriptors kept free of client connections: the files and sockets the handlers open
// themselves (one file per quick or search thread at a time, outside calls, the model, voice).
constexpr std::size_t kDescriptorReserve = 256;
constexpr std::size_t kMinConnections = 16;

std::size_t connection_limit(const ListenerLimits& limits, std::optional<std::size_t> open_file_limit) {
  if (limits.max_connections) return *limits.max_connections;
  if (!open_file_limit) return std::numeric_limits<std::size_t>::max();
  const std::size_t taken = platform::open_descriptor_count().value_or(64) + kDescriptorReserve;
  return *open_file_limit > taken + kMinConnections ? *open_file_limit - taken : kMinConnections;
}

}  // namespace

struct LocalListener::Server {
  Server(const ListenerLimits& given, std::size_t max_connections)
      : limits(given),
        gate(std::make_shared<ConnectionGate>(max_connections, [this] { net::post(accept_strand, [this] { accept_next(); }); })) {}
  ~Server() { gate->close(); }

  const ListenerLimits limits;
  std::uint16_t port = 0;
  std::shared_ptr<const Router> router;
  std::shared_ptr<const WorkDispatcher> dispatch;
  // Destroyed in reverse: the pools finish their running handlers while the event loop exists.
  net::io_context io{kEventThreads};
  // The acceptor's handlers, the retry and the resume after a full gate run one at a time.
  net::strand<net::io_context::executor_type> accept_strand = net::make_strand(io);
  tcp::acceptor acceptor{accept_strand};
  net::steady_timer accept_retry{accept_strand};
  const std::shared_ptr<ConnectionGate> gate;
  BlockingPool quick{kQuickThreads};
  BlockingPool search{kSearchThreads};
  BlockingPool large{kLargeThreads};
  BlockingPool outside{kOutsideThreads};

  BlockingPool& pool_for(Work work) {
    switch (work) {
      case Work::kSearch:
        return search;
      case Work::kLarge:
        return large;
      case Work::kOutside:
        return outside;
      case Work::kQuick:
        break;
    }
    return quick;
  }

  // Accepts the next connection once the gate has a place for it; a full gate resumes this.
  void accept_next() {
    auto place = gate->enter();
    if (!place) return;
    acceptor.async_accept(net::make_strand(io), [this, place](boost::system::error_code ec, tcp::socket socket) mutable {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        place.reset();
        accept_retry.expires_after(kAcceptRetry);
        accept_retry.async_wait([this](boost::system::error_code) { accept_next(); });
        return;
      }
      platform::keep_socket_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
      // Head and body may go out in separate writes; without this each answer would wait for the
      // peer's delayed acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      serve_connection(std::move(socket), limits, router, dispatch, std::move(place));
      accept_next();
    });
  }
};

LocalListener::LocalListener(std::unique_ptr<Server> server) : server_(std::move(server)) {}

LocalListener::~LocalListener() = default;

std::uint16_t LocalListener::port() const { return server_->port; }

Result<std::unique_ptr<LocalListener>> LocalListener::bind(std::uint16_t port, ListenerLimits limits) {
  // Idle and slow clients each hold a descriptor; the usual soft limit of 1024 is too few.
  const auto open_file_limit = platform::raise_open_file_limit();
  auto server = std::make_unique<Server>(limits, connection_limit(limits, open_file_limit));
  auto& acceptor = server->acceptor;
  boost::system::error_code ec;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) platform::keep_socket_from_children(static_cast<std::uintptr_t>(acceptor.native_handle()));
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Error{os_error_text(ec.value())};
  server->port = acceptor.local_endpoint(ec).port();
  if (ec) return Error{os_error_text(ec.value())};
  return std::unique_ptr<LocalListener>(new LocalListener(std::move(server)));
}

Status LocalListener::serve(std::shared_ptr<const Router> router) {
  Server& server = *server_;
  server.router = std::move(router);
  server.dispatch = std::make_shared<const WorkDispatcher>(
      [&server](Work work, std::function<void()> job) { server.pool_for(work).spawn(std::move(job)); });
  net::post(server.accept_strand, [&server] { server.accept_next(); });
  std::vector<std::thread> threads;
  for (int i = 1; i < kEventThreads; ++i) threads.emplace_back([&server] { server.io.run(); });
  server.io.run();
  for (auto& thread : threads) thread.join();
  return ok_status();
}

void LocalListener::stop() { server_->io.stop(); }

}  // namespace qz::server
