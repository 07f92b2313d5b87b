#pragma once
// A small HTTPS server on 127.0.0.1 for the updater tests, with a test CA made by openssl.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qz::testing {

// A CA and a server certificate for 127.0.0.1, made in `dir` with the openssl tool.
struct TestCertificates {
  std::filesystem::path ca_cert, server_cert, server_key;
};
TestCertificates make_test_certificates(const std::filesystem::path& dir);

struct CannedResponse {
  int status = 200;
  std::string body;
  bool content_length = true;  // false: the body ends when the connection closes
  std::size_t repeat = 1;      // the body is sent this many times over, made as it goes
  // Only this many bytes of the body, then nothing until the client leaves.
  std::optional<std::size_t> stall_after;
};

class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificates& certificates);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, CannedResponse response);
  int requests(const std::string& path);

 private:
  void serve();
  void answer(int fd);

  void* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, CannedResponse> responses_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace qz::testing
