// The listening socket and the event threads; each connection is served by its own task.
#include "server/http/local_listener.h"

#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/utf8.h"
#include "platform/local_tcp.h"
#include "platform/system_info.h"
#include "server/http/blocking_pool.h"
#include "server/http/connection.h"

namespace qz::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The event threads only parse and copy bytes; handlers run on the pools below.
constexpr int kEventThreads = 2;
constexpr std::size_t kQuickThreads = 32;
constexpr std::size_t kSearchThreads = 32;
// Outside calls may each wait up to 180 s; more of them than this wait in line.
constexpr std::size_t kOutsideThreads = 256;
// Out of descriptors or memory: accepting again at once would only fail again.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

struct LocalListener::Server {
  explicit Server(const ListenerLimits& given) : limits(given) {}

  const ListenerLimits limits;
  std::uint16_t port = 0;
  // Destroyed in reverse: the pools finish their running handlers while the event loop exists.
  net::io_context io{kEventThreads};
  tcp::acceptor acceptor{io};
  net::steady_timer accept_retry{io};
  BlockingPool quick{kQuickThreads};
  BlockingPool search{kSearchThreads};
  BlockingPool outside{kOutsideThreads};

  BlockingPool& pool_for(Work work) {
    switch (work) {
      case Work::kSearch:
        return search;
      case Work::kOutside:
        return outside;
      case Work::kQuick:
        break;
    }
    return quick;
  }

  void accept_next(std::shared_ptr<const Router> router, std::shared_ptr<const WorkDispatcher> dispatch) {
    acceptor.async_accept(net::make_strand(io), [this, router, dispatch](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        accept_retry.expires_after(kAcceptRetry);
        accept_retry.async_wait([this, router, dispatch](boost::system::error_code) { accept_next(router, dispatch); });
        return;
      }
      platform::keep_socket_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
      // Head and body may go out in separate writes; without this each answer would wait for the
      // peer's delayed acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      serve_connection(std::move(socket), limits, router, dispatch);
      accept_next(router, dispatch);
    });
  }
};

LocalListener::LocalListener(std::unique_ptr<Server> server) : server_(std::move(server)) {}

LocalListener::~LocalListener() = default;

std::uint16_t LocalListener::port() const { return server_->port; }

Result<std::unique_ptr<LocalListener>> LocalListener::bind(std::uint16_t port, ListenerLimits limits) {
  // Idle and slow clients each hold a descriptor; the usual soft limit of 1024 is too few.
  platform::raise_open_file_limit();
  auto server = std::make_unique<Server>(limits);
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
  auto dispatch = std::make_shared<const WorkDispatcher>(
      [&server](Work work, std::function<void()> job) { server.pool_for(work).spawn(std::move(job)); });
  server.accept_next(std::move(router), std::move(dispatch));
  std::vector<std::thread> threads;
  for (int i = 1; i < kEventThreads; ++i) threads.emplace_back([&server] { server.io.run(); });
  server.io.run();
  for (auto& thread : threads) thread.join();
  return ok_status();
}

void LocalListener::stop() { server_->io.stop(); }

}  // namespace qz::server
