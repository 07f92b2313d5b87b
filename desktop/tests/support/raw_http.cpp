/*
 * Talks HTTP/1.1 over a loopback TCP socket and parses the answers by hand. Received bytes gather
 * in pending_: receive() appends to it, and read_response() cuts one response off its front and
 * leaves the rest for the next call on the same connection. wait_for_data() fills that same buffer
 * ahead of a read, while closed_within() throws away what it receives. The free functions at the
 * end build a request and use a new connection for each one.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qz::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// With a repeated header the first one wins; header_count() tells whether there were more.
std::optional<std::string> RawResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

int RawResponse::header_count(std::string_view name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

RawConnection::RawConnection(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // The destructor does not run for an object whose constructor throws, so the socket is closed
    // here.
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("connect failed");
  }
}

RawConnection::~RawConnection() { close(fd_); }

bool RawConnection::send(std::string_view bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // The kernel may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, a peer
    // that has closed would end the test process with SIGPIPE instead of giving an error here.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawConnection::receive(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  // poll() waits forever on a negative timeout, so a passed deadline is caught before the call.
  // The time left is cut to whole milliseconds, so less than 1 ms counts as none.
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) throw std::runtime_error("no complete answer in time");
  char buffer[16384];
  const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

RawResponse RawConnection::read_response(std::chrono::milliseconds timeout, bool head_only) {
  // One fixed deadline covers all the reads of this response, so a peer that sends slowly cannot
  // stretch the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  RawResponse response;
  size_t header_end = std::string::npos;
  std::optional<size_t> length;
  bool open = true;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = pending_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const std::string head_text = pending_.substr(0, header_end);
        size_t line_end = head_text.find("\r\n");
        const std::string status_line = head_text.substr(0, line_end);
        // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
        // std::stoi throws when no number stands there.
        response.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
        // line_end is the line break before the next header line. It is npos once the last line is
        // taken, or from the start when the head is a status line alone.
        while (line_end != std::string::npos && line_end < head_text.size()) {
          const size_t start = line_end + 2;
          line_end = head_text.find("\r\n", start);
          const std::string line = head_text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
          const size_t colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string value = line.substr(colon + 1);
          // A value of spaces alone gives npos here, which erases all of it and leaves an empty
          // value.
          value.erase(0, value.find_first_not_of(' '));
          response.headers.emplace_back(line.substr(0, colon), value);
        }
        // These answers have no body, even when a Content-Length is present. A 1xx answer is
        // returned as a response of its own, and the final one is read by the next call. Without a
        // Content-Length, length stays unset and the body runs until the peer closes.
        if (head_only || response.status == 204 || response.status == 304 || response.status / 100 == 1) {
          length = 0;
        } else if (auto cl = response.header("Content-Length")) {
          length = std::stoul(*cl);
        }
      }
    }
    // The 4 is the blank line "\r\n\r\n". With header_end 40 and a length of 5, the response is
    // whole once 49 bytes are pending.
    if (header_end != std::string::npos && length && pending_.size() - header_end - 4 >= *length) break;
    if (!open || !receive(deadline)) {
      if (!open) break;
      open = false;
    }
  }
  if (header_end == std::string::npos) throw std::runtime_error("no answer: " + pending_);
  const size_t body_end = length ? header_end + 4 + *length : pending_.size();
  response.body = pending_.substr(header_end + 4, body_end - header_end - 4);
  pending_.erase(0, std::min(body_end, pending_.size()));
  return response;
}

bool RawConnection::wait_for_data(std::chrono::milliseconds timeout) {
  try {
    // Bytes already pending answer at once, without touching the socket.
    return !pending_.empty() || receive(std::chrono::steady_clock::now() + timeout);
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    while (receive(deadline)) pending_.clear();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

RawResponse send_raw(std::uint16_t port, std::string_view request_bytes, int timeout_seconds) {
  RawConnection connection(port);
  // The server may answer and close before the whole body is sent.
  connection.send(request_bytes);
  return connection.read_response(std::chrono::seconds(timeout_seconds), request_bytes.starts_with("HEAD "));
}

RawResponse http_request(std::uint16_t port, std::string_view method, std::string_view target,
                         const std::vector<std::string>& header_lines, std::string_view body) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& line : header_lines) request += line + "\r\n";
  // An empty POST still states a length of 0, while other methods without a body send no
  // Content-Length.
  if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  return send_raw(port, request);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // As a signed char, a byte from 0x80 up would be negative and index before kHex. The slash,
    // 0x2F, gives 2 and 15, so "%2F".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(ch);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace qz::testing
