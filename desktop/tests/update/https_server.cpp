/*
 * Serves canned answers over TLS from one background thread, to clients that trust the CA made by
 * make_test_certificates. The thread polls the listener and handles one connection at a time:
 * handshake, request head, lookup by path, answer, close. Tests change the answers and read the
 * counts from their own thread, so both maps are touched under the same lock. A stalled answer
 * holds up later connections until its client leaves or the server stops.
 */
#include "https_server.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace qz::testing {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  // The CA comes first because its key signs the server's request in the last step.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=test-ca -keyout " + d + "/ca.key -out " + d +
      "/ca.pem 2>/dev/null");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
      "/server.csr 2>/dev/null");
  // Clients compare an IP address with the subjectAltName entries, so the address has to be there
  // and not just in the CN.
  run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/ext.cnf");
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 " +
      "-extfile " + d + "/ext.cnf -out " + d + "/server.pem 2>/dev/null");
  return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

HttpsServer::HttpsServer(const TestCertificates& certificates) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificates.server_cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, certificates.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS set-up failed");
  }
  ctx_ = ctx;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one, and getsockname reads it back for url().
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the context and the listener at once.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // The thread must have ended before the listener and the context it uses go away. When idle it
  // sees the flag within about 50 ms.
  stop_ = true;
  thread_.join();
  close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void HttpsServer::set(const std::string& path, CannedResponse response) {
  std::lock_guard guard(lock_);
  responses_[path] = std::move(response);
}

int HttpsServer::requests(const std::string& path) {
  std::lock_guard guard(lock_);
  // Paths without a canned answer are counted too; one that was not asked for gives 0.
  return counts_[path];
}

void HttpsServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    close(fd);
  }
}

void HttpsServer::answer(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // A client that fails the handshake, for example because it does not trust the CA, is not
  // counted as a request.
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from
    // position 4.
    const std::string path =
        first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
    CannedResponse response{404, "not found", true};
    {
      std::lock_guard guard(lock_);
      ++counts_[path];
      // Copied under the lock, so a long or stalled send does not block set() and requests().
      if (auto it = responses_.find(path); it != responses_.end()) response = it->second;
    }
    const std::size_t length = response.body.size() * response.repeat;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
    // The full length is announced even when stall_after cuts the body short, so the client keeps
    // waiting for the rest.
    if (response.content_length) head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "\r\n";
    bool sent = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
    // Written in pieces, so that a download reports its progress more than once.
    const std::size_t end = std::min(length, response.stall_after.value_or(length));
    for (size_t at = 0; sent && at < end;) {
      const size_t offset = response.body.empty() ? 0 : at % response.body.size();
      // A piece does not run past the end of the body text: 10000 bytes go out as 4096, 4096 and
      // 1808, and a repeat then begins again at offset 0.
      const int piece = static_cast<int>(std::min({size_t{4096}, end - at, response.body.size() - offset}));
      const int n = SSL_write(ssl, response.body.data() + offset, piece);
      if (n <= 0) sent = false;
      else at += static_cast<size_t>(n);
    }
    if (sent && response.stall_after) {
      // Until the client closes its end (or the server stops).
      pollfd p{fd, POLLIN, 0};
      while (!stop_ && poll(&p, 1, 50) == 0) {
      }
    }
    // The TLS close notice marks a proper end, which matters for a body without a length. It is
    // left out after a failed write.
    if (sent) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace qz::testing
