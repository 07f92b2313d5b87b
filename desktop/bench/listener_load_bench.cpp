// The local server of the real program under load, in one run: idle kept-alive connections,
// clients trickling their headers and outside calls to a service that never answers, all at
// once, while a plain GET /ui/laws is timed. Prints each figure beside its target.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kIdle = 1000;
constexpr int kTrickling = 300;
constexpr int kOutside = 200;
constexpr int kTries = 20;
constexpr double kLatencyTargetMs = 50;
constexpr double kMemoryTargetMb = 100;

// A service on 127.0.0.1 that takes every connection and never answers.
class SilentService {
 public:
  SilentService() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(fd_, 1024) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      throw std::runtime_error("silent service");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard guard(lock_);
        clients_.push_back(client);
      }
    });
  }
  ~SilentService() {
    close_all();
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::size_t held() {
    std::lock_guard guard(lock_);
    return clients_.size();
  }
  // The held calls now fail at once.
  void close_all() {
    std::lock_guard guard(lock_);
    for (const int client : clients_) close(client);
    clients_.clear();
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int> clients_;
  std::thread thread_;
};

// Resident memory in MB (10^6 bytes).
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024 / 1e6;
  }
  return -1;
}

rlim_t raise_descriptor_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

bool wait_until(const std::function<bool()>& done, milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

double timed_laws_ms(std::uint16_t port, int* status) {
  const auto start = Clock::now();
  const auto r = send_raw(port, "GET /ui/laws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n", 30);
  *status = r.status;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string laws_json() {
  std::string text = "[";
  for (int i = 0; i < 40; ++i) {
    if (i > 0) text += ",";
    text += R"({"code":"К)" + std::to_string(i) + R"(","title":"Кодекс номер )" + std::to_string(i) + R"(","count":120})";
  }
  return text + "]";
}

int run() {
  const rlim_t descriptors = raise_descriptor_limit();
  std::printf("open-file soft limit of the bench raised to %llu (the program raises its own at start)\n",
              static_cast<unsigned long long>(descriptors));
  TempDir dir;
  write_file(dir.path() / "law" / "servers.json", R"({"laws":["server_15_Lumora"]})");
  write_file(dir.path() / "law" / "server_15_Lumora" / "laws.json", laws_json());
  SilentService silent;
  RunningServer server({dir.path() / "law", dir.path() / "root",
                        {{"QZ_REMOTE", "http://127.0.0.1:" + std::to_string(silent.port()) + "/ai"}}});
  const std::uint16_t port = server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  int status = 0;
  for (int i = 0; i < 5; ++i) timed_laws_ms(port, &status);
  const double rss_before = resident_mb(server.pid());

  // Outside calls held open by the silent service.
  std::vector<std::unique_ptr<RawConnection>> outside;
  for (int i = 0; i < kOutside; ++i) {
    outside.push_back(std::make_unique<RawConnection>(port));
    outside.back()->send("GET /v1/limits HTTP/1.1\r\n" + host + "\r\n");
  }
  if (!wait_until([&] { return silent.held() >= kOutside; }, milliseconds(60000))) {
    std::printf("only %zu outside calls reached the service\n", silent.held());
    return 1;
  }

  // Clients sending their headers one byte a second; one that the server ends starts again.
  const std::string slow_request = "GET /ui/laws HTTP/1.1\r\n" + host + "X-Slow: " + std::string(60, 's') + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow(kTrickling);
  std::vector<std::size_t> sent(kTrickling, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> restarts{0};
  std::thread trickle([&] {
    while (!stop) {
      for (int i = 0; i < kTrickling; ++i) {
        // The blank line that would end the header block is never sent.
        if (!slow[i] || !slow[i]->send(std::string_view(slow_request).substr(sent[i] % (slow_request.size() - 4), 1))) {
          if (slow[i]) ++restarts;
          try {
            slow[i] = std::make_unique<RawConnection>(port);
          } catch (const std::exception&) {
            slow[i].reset();
          }
          sent[i] = 0;
          continue;
        }
        ++sent[i];
      }
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // Every slow client has been ended by the header deadline once and trickles again.
  if (!wait_until([&] { return restarts >= kTrickling; }, milliseconds(60000))) {
    std::printf("the header deadline ended only %d trickling clients\n", restarts.load());
  }

  // Kept-alive connections, each idle after one answered request.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    idle.back()->send("GET /ui/laws HTTP/1.1\r\n" + host + "\r\n");
  }
  int idle_answered = 0;
  for (auto& connection : idle) idle_answered += connection->read_response().status == 200 ? 1 : 0;

  std::vector<double> times;
  int failed = 0;
  for (int i = 0; i < kTries; ++i) {
    times.push_back(timed_laws_ms(port, &status));
    failed += status == 200 ? 0 : 1;
  }
  const double rss_loaded = resident_mb(server.pid());
  std::sort(times.begin(), times.end());
  const double median = (times[kTries / 2 - 1] + times[kTries / 2]) / 2;
  const std::size_t held = silent.held();

  std::printf("load: %d idle kept-alive (%d answered first), %d trickling (%d ended by the header deadline "
              "and started again), %zu outside calls held\n",
              kIdle, idle_answered, kTrickling, restarts.load(), held);
  std::printf("GET /ui/laws median of %d: %.2f ms (target < %.0f ms), slowest %.2f ms, failed %d\n", kTries, median,
              kLatencyTargetMs, times.back(), failed);
  std::printf("program memory: %.1f MB before, %.1f MB under load, growth %.1f MB (target < %.0f MB)\n", rss_before,
              rss_loaded, rss_loaded - rss_before, kMemoryTargetMb);

  // Afterwards: the held calls fail and are answered, and everything answers normally.
  stop = true;
  trickle.join();
  slow.clear();
  idle.clear();
  silent.close_all();
  int outside_answered = 0;
  for (auto& connection : outside) {
    try {
      outside_answered += connection->read_response(milliseconds(30000)).status == 503 ? 1 : 0;
    } catch (const std::exception&) {
    }
  }
  int after_failed = 0;
  std::vector<double> after;
  for (int i = 0; i < kTries; ++i) {
    after.push_back(timed_laws_ms(port, &status));
    after_failed += status == 200 ? 0 : 1;
  }
  std::sort(after.begin(), after.end());
  std::printf("afterwards: %d of %d outside calls answered 503, GET /ui/laws median %.2f ms, failed %d\n",
              outside_answered, kOutside, (after[kTries / 2 - 1] + after[kTries / 2]) / 2, after_failed);

  const bool met = median < kLatencyTargetMs && rss_loaded - rss_before < kMemoryTargetMb && failed == 0 &&
                   after_failed == 0 && outside_answered == kOutside && held >= static_cast<std::size_t>(kOutside);
  std::printf("%s\n", met ? "targets met" : "targets NOT met");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace qz::testing

int main() {
  try {
    return qz::testing::run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
