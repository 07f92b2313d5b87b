/*
 * Starts a Node script as a child process and drives it over HTTP on loopback. The constructor
 * waits for the script to print its port; script, requests and reset then talk to that port and
 * throw on any status but 200. The answer builders wrap raw bytes in base64 so that they fit into
 * JSON. The write end of the child's stdin stays open for as long as the object lives, which keeps
 * the script running.
 */
#include "support/fake_services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "support/raw_http.h"

namespace qz::testing {
namespace {

// Takes three bytes as 24 bits and cuts them into four digits. One leftover byte fills two digits
// and gets two '=': "M" (77) splits into 19 and 16, giving "TQ==".
std::string base64(std::string_view bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    for (std::size_t k = 0; k < 4; ++k) out += i + k <= bytes.size() ? digits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string node_program() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "node";
}

// Slashes stay as they are because the text is a path; a space becomes %20, from 0x20 split into
// its two halves.
std::string path_escape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

FakeServices::FakeServices() {
  int in[2];
  int out[2];
  // Close-on-exec keeps these pipe ends out of other programs the test starts; a copy of the stdin
  // write end there would hold the script's input open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string node = node_program();
  const std::string script = QZ_FAKE_SERVICES_SCRIPT;
  child_ = ChildProcess({.args = {node, script, "--exit-with-stdin"},
                         .stdin_fd = in[0], .stdout_fd = out[1]});
  close(in[0]);
  // With the parent's copy of the write end closed, the pipe reports end of file if the child dies
  // early.
  close(out[1]);
  stdin_fd_ = in[1];

  // The slash and newline after the digits make sure that the whole port has arrived, not just the
  // first part of it.
  const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/\n)");
  const std::string text = read_until(out[0], std::chrono::seconds(20),
                                      [&](const std::string& t) { return std::regex_search(t, listening); });
  close(out[0]);
  std::smatch m;
  if (!std::regex_search(text, m, listening)) {
    child_.stop();
    close(stdin_fd_);
    throw std::runtime_error("the fake services did not start: " + text);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
}

FakeServices::~FakeServices() {
  child_.stop();
  if (stdin_fd_ >= 0) close(stdin_fd_);
}

std::string FakeServices::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServices::script(std::string_view method, std::string_view path, const nlohmann::json& answers) {
  const nlohmann::json body = {{"method", std::string(method)},
                               {"path", std::string(path)},
                               {"responses", answers.is_array() ? answers : nlohmann::json::array({answers})}};
  const auto r = http_request(port_, "POST", "/__script", {"Content-Type: application/json"}, body.dump());
  if (r.status != 200) throw std::runtime_error("scripting the fake failed: " + r.body);
}

nlohmann::json FakeServices::requests(std::optional<std::string_view> path) const {
  std::string target = "/__requests";
  if (path) target += "?path=" + path_escape(*path);
  const auto r = http_request(port_, "GET", target);
  if (r.status != 200) throw std::runtime_error("reading the fake's requests failed: " + r.body);
  return nlohmann::json::parse(r.body);
}

void FakeServices::reset() {
  const auto r = http_request(port_, "POST", "/__reset");
  if (r.status != 200) throw std::runtime_error("resetting the fake failed: " + r.body);
}

nlohmann::json bytes_answer(std::string_view bytes) { return {{"body_base64", base64(bytes)}}; }

nlohmann::json raw_answer(std::string_view bytes) { return {{"raw_base64", base64(bytes)}}; }

std::uint16_t closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The zeroed port lets the kernel pick a free one, and getsockname reads it back. The socket
  // never listens, so it accepts no connection.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qz::testing
