// The one file that speaks to the HTTP library.
#include "server/http/local_listener.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <httplib.h>

#include "common/utf8.h"

namespace qz::server {
namespace {

constexpr size_t kBodyLimit = 2 * 1024 * 1024;
// Outside calls may hold a worker for up to 180 s; the pages' other requests must still run.
constexpr size_t kWorkerThreads = 96;

HttpRequest to_request(const httplib::Request& from) {
  HttpRequest request;
  request.method = from.method;
  request.target = from.target;
  for (const auto& [name, value] : from.headers) request.headers.emplace_back(name, value);
  request.body = from.body;
  return request;
}

// Bodies go out with a fixed length, so the library never compresses them on the fly.
void write_response(const HttpResponse& from, httplib::Response& to) {
  to.status = from.status;
  std::string content_type;
  for (const auto& [name, value] : from.headers) {
    if (header_name_equals(name, "Content-Type")) {
      content_type = value;
    } else {
      to.set_header(name.c_str(), value);
    }
  }
  if (from.body.empty()) {
    if (!content_type.empty()) to.set_header("Content-Type", content_type);
    return;
  }
  auto body = std::make_shared<const std::string>(from.body);
  to.set_content_provider(body->size(), content_type.empty() ? "application/octet-stream" : content_type.c_str(),
                          [body](size_t offset, size_t length, httplib::DataSink& sink) {
                            return sink.write(body->data() + offset, length);
                          });
}

void set_listen_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  fcntl(sock, F_SETFD, FD_CLOEXEC);
}

}  // namespace

struct LocalListener::Server {
  httplib::Server http;
};

LocalListener::LocalListener(std::unique_ptr<Server> server, std::uint16_t port) : server_(std::move(server)), port_(port) {}

LocalListener::~LocalListener() = default;

Result<std::unique_ptr<LocalListener>> LocalListener::bind(std::uint16_t port) {
  auto server = std::make_unique<Server>();
  server->http.set_socket_options(set_listen_options);
  // Headers and body go out in separate writes; without this each answer waits for the
  // peer's delayed acknowledgement.
  server->http.set_tcp_nodelay(true);
  errno = 0;
  int bound = port;
  if (port == 0) {
    bound = server->http.bind_to_any_port("127.0.0.1");
  } else if (!server->http.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) return Error{os_error_text(errno != 0 ? errno : EADDRNOTAVAIL)};
  return std::unique_ptr<LocalListener>(new LocalListener(std::move(server), static_cast<std::uint16_t>(bound)));
}

Status LocalListener::serve(std::shared_ptr<const Router> router) {
  auto& http = server_->http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(100000);
  http.set_keep_alive_timeout(10);
  http.set_read_timeout(10, 0);
  http.set_write_timeout(30, 0);
  http.set_payload_max_length(kBodyLimit);

  // Guard and routing run on the raw target before the body is read; a route's handler runs
  // after it, so an oversized body is refused only on a request the guard let through.
  http.set_pre_routing_handler([router](const httplib::Request& req, httplib::Response& res) {
    auto answer = router->answer_before_body(to_request(req));
    if (!answer) return httplib::Server::HandlerResponse::Unhandled;
    write_response(*answer, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto dispatch = [router](const httplib::Request& req, httplib::Response& res) {
    write_response(router->handle(to_request(req)), res);
  };
  const char* any_path = R"([\s\S]*)";
  http.Get(any_path, dispatch);
  http.Post(any_path, dispatch);
  http.Put(any_path, dispatch);
  http.Patch(any_path, dispatch);
  http.Delete(any_path, dispatch);
  http.Options(any_path, dispatch);
  // The library's own rejections (oversized or malformed requests) are not cached either.
  http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("cache-control")) res.set_header("cache-control", "no-store");
  });

  if (!http.listen_after_bind()) return Error{"сервер остановился"};
  return ok_status();
}

void LocalListener::stop() { server_->http.stop(); }

}  // namespace qz::server
