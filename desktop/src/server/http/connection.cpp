#include "server/http/connection.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "common/ascii.h"
#include "common/log_line.h"
#include "server/http/file_body.h"
#include "server/http/response_head.h"
#include "server/http/responses.h"

namespace qz::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The whole header block, request line included.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Decoded body bytes, whatever the framing.
constexpr std::uint64_t kBodyLimit = 2 * 1024 * 1024;
constexpr std::size_t kBufferLimit = 2 * kHeaderLimit;
constexpr std::size_t kFirstRead = 2048;
constexpr std::size_t kFileChunk = 64 * 1024;

// After the last answer the client may still be sending; reading on a moment lets it see the
// answer instead of a reset connection.
constexpr auto kLingerTime = std::chrono::seconds(2);

using Parser = http::request_parser<http::string_body>;

// Lets each write hand the socket all that is left of the answer. The default of 64 KiB a write
// would send a large body as many writes, each one more turn of the event threads.
std::size_t all_that_is_left(const beast::error_code& ec, std::size_t) {
  return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

bool is_http_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

HttpResponse plain_refusal(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.set_header("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(text);
  apply_answer_headers(response);
  return response;
}

// A status that is no HTTP status never leaves: the client would read what follows as it likes.
HttpResponse sendable(HttpResponse response) {
  if (response.status >= 100 && response.status <= 599) return response;
  log_line("local server: an answer with status " + std::to_string(response.status) + " was replaced by 500");
  return plain_refusal(500, "Internal Server Error");
}

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

// Framing that could let a body pass for the next request is refused: a transfer coding other
// than chunked alone (no other coding is decoded), and a length given more than once, even when
// the values agree.
bool has_sound_framing(const Parser::value_type& message) {
  int lengths = 0;
  int codings = 0;
  for (const auto& field : message) {
    if (field.name() == http::field::content_length) {
      if (++lengths > 1 || field.value().find(',') != beast::string_view::npos) return false;
    } else if (field.name() == http::field::transfer_encoding) {
      if (++codings > 1 || !ascii_iequals(text(field.value()), "chunked")) return false;
    }
  }
  return true;
}

HttpRequest to_request(const Parser::value_type& message) {
  HttpRequest request;
  request.method = text(message.method_string());
  request.target = text(message.target());
  for (const auto& field : message) request.headers.emplace_back(text(field.name_string()), text(field.value()));
  return request;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const ListenerLimits& limits, std::shared_ptr<const Router> router,
             std::shared_ptr<const WorkDispatcher> dispatch, std::shared_ptr<void> place)
      : place_(std::move(place)),
        stream_(std::move(socket)),
        buffer_(kBufferLimit),
        limits_(limits),
        router_(std::move(router)),
        dispatch_(std::move(dispatch)) {}

  void start() { wait_for_request(); }

 private:
  // An idle connection holds no parser and only a small buffer.
  void wait_for_request() {
    if (buffer_.size() > 0) return read_header();
    buffer_.shrink_to_fit();
    stream_.expires_after(limits_.idle);
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  void read_header() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The body limit is set once the guard has let the request through, so that a refused
    // request gets its refusal whatever length it announces.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(limits_.header_deadline);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(const beast::error_code& ec) {
    if (ec) return refuse_or_close(ec);
    if (!has_sound_framing(parser_->get())) return send(plain_refusal(400, "Bad Request"), false);
    request_ = to_request(parser_->get());
    keep_alive_ = parser_->get().keep_alive();
    if (auto early = router_->answer_before_body(request_)) {
      // An unread body is not worth reading: the connection ends after the answer.
      return send(std::move(*early), keep_alive_ && parser_->is_done());
    }
    if (parser_->is_done()) return run_handler();
    const auto length = parser_->content_length();
    if (length && *length > kBodyLimit) return send(plain_refusal(413, "Payload Too Large"), false);
    parser_->body_limit(kBodyLimit);
    const auto expect = request_.header("Expect");
    if (expect && ascii_iequals(*expect, "100-continue") && parser_->get().version() >= 11) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(limits_.write_timeout);
      net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(limits_.body_deadline);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->refuse_or_close(ec);
      self->run_handler();
    });
  }

  void refuse_or_close(const beast::error_code& ec) {
    if (ec == http::error::header_limit) {
      return send(plain_refusal(431, "Request Header Fields Too Large"), false);
    }
    if (ec == http::error::body_limit) return send(plain_refusal(413, "Payload Too Large"), false);
    if (ec == http::error::partial_message || ec == http::error::end_of_stream || !is_http_error(ec)) return close();
    send(plain_refusal(400, "Bad Request"), false);
  }

  void run_handler() {
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    stream_.expires_never();
    const Work work = router_->work_for(request_);
    // The handler's thread starts the answer too, so a large body is copied into the socket
    // there and not on the event threads that every connection shares. Until that write is
    // under way nothing else touches the connection; its completions come on the strand.
    (*dispatch_)(work, [self = shared_from_this()] { self->send(self->router_->handle(self->request_), self->keep_alive_); });
  }

  void send(HttpResponse response, bool keep_alive) {
    response_ = sendable(std::move(response));
    keep_alive_ = keep_alive;
    head_ = response_head(response_, keep_alive_);
    const bool head_only = request_.method == "HEAD" || !status_has_body(response_.status);
    if (response_.file && !head_only) {
      file_left_ = response_.file->size();
      return send_file_part(true);
    }
    std::vector<net::const_buffer> parts{net::buffer(head_)};
    if (!head_only) parts.push_back(net::buffer(response_.body_text()));
    stream_.expires_after(limits_.write_timeout);
    net::async_write(stream_, parts, all_that_is_left, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->after_send();
    });
  }

  // The file goes out a chunk at a time; the first chunk travels with the head.
  void send_file_part(bool with_head) {
    if (file_left_ == 0 && !with_head) return after_send();
    chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file_left_)));
    const std::size_t n = chunk_.empty() ? 0 : response_.file->read(chunk_.data(), chunk_.size());
    if (n < chunk_.size()) return close();  // the file shrank: the announced length cannot be met
    file_left_ -= n;
    std::vector<net::const_buffer> parts;
    if (with_head) parts.push_back(net::buffer(head_));
    parts.push_back(net::buffer(chunk_.data(), n));
    stream_.expires_after(limits_.write_timeout);
    net::async_write(stream_, parts, all_that_is_left, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->send_file_part(false);
    });
  }

  void after_send() {
    response_ = HttpResponse{};
    request_ = HttpRequest{};
    head_.clear();
    chunk_ = {};
    if (!keep_alive_) return linger_and_close();
    parser_.reset();
    wait_for_request();
  }

  void linger_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    parser_.reset();
    buffer_.clear();
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // Declared first, so given back only after the socket is closed.
  std::shared_ptr<void> place_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const ListenerLimits limits_;
  std::shared_ptr<const Router> router_;
  std::shared_ptr<const WorkDispatcher> dispatch_;
  std::optional<Parser> parser_;
  HttpRequest request_;
  bool keep_alive_ = false;
  HttpResponse response_;
  std::string head_;
  std::uint64_t file_left_ = 0;
  std::vector<char> chunk_;
};

}  // namespace

void serve_connection(tcp::socket socket, const ListenerLimits& limits, std::shared_ptr<const Router> router,
                      std::shared_ptr<const WorkDispatcher> dispatch, std::shared_ptr<void> place) {
  std::make_shared<Connection>(std::move(socket), limits, std::move(router), std::move(dispatch), std::move(place))
      ->start();
}

}  // namespace qz::server
