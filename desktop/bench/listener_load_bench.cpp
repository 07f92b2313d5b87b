// The local server of the real program under load, in two runs, each with its figures beside
// their targets:
//   waiting clients: idle kept-alive connections, clients trickling their headers and outside
//     calls to a service that never answers, all at once, while a plain GET /ui/laws is timed;
//   other kinds of work: clients reading a large table of contents without its texts, held
//     recognitions and hung microphone listings, all at once, while GET /ui/update, GET /ui/laws
//     and a search are timed.
// Usage: bench_listener_load [waiting|work] (both when not given).
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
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

// The idle clients, trickling clients and outside calls are all open at the same time, so the
// bench itself holds at least 1000 + 300 + 200 client sockets, plus the 200 that SilentService
// accepts.
constexpr int kIdle = 1000;
constexpr int kTrickling = 300;
constexpr int kOutside = 200;
constexpr int kTries = 20;
constexpr double kLatencyTargetMs = 50;
constexpr double kMemoryTargetMb = 100;

// A service on 127.0.0.1 that takes every connection and never answers.
class SilentService {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads
  // it back. The backlog of 1024 leaves room for all kOutside calls to arrive in one burst.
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
    // Started last, when the port is known and every member the thread uses has been constructed.
    // The 100 ms poll timeout is what lets the loop notice stop_ when no client connects.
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
  // The thread is joined before the listening socket is closed, so it never polls or accepts on a
  // descriptor number that is already closed and perhaps reused.
  ~SilentService() {
    close_all();
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Counts connections accepted since the last close_all. Nothing reads from them, so a caller
  // that has hung up is still counted.
  std::size_t held() {
    std::lock_guard guard(lock_);
    return clients_.size();
  }
  // The held calls now fail at once.
  void close_all() {
    std::lock_guard guard(lock_);
    for (const int client : clients_) close(client);
    // Emptying the list keeps a second call from closing the same descriptor numbers again: the
    // waiting run calls this itself and the destructor calls it once more.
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
    // The kernel gives the value in units of 1024 bytes: "VmRSS: 50000 kB" becomes 50000 * 1024 /
    // 1e6 = 51.2 MB. std::stod skips the leading blanks and stops at the unit.
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024 / 1e6;
  }
  // Reached when the status file cannot be opened, as for a process that has gone, or has no such
  // line.
  return -1;
}

// Lifts the soft limit to the hard one, which needs no privilege. The common soft limit of 1024 is
// below the roughly 1700 sockets of the waiting run. The limit is read again at the end so that
// the result is the one in force even if the change was refused.
rlim_t raise_descriptor_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Polls every 20 ms. The condition is tested before the clock, so one that is already true
// succeeds even with a zero timeout, and a wait can overrun its timeout by one sleep and one test.
bool wait_until(const std::function<bool()>& done, milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty, since the even
// branch reads index n / 2 - 1. For 4, 1, 3, 2 the result is (2 + 3) / 2 = 2.5.
double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// One answer on a fresh connection, in ms; a failure or no answer within 10 s counts in `failed`.
double timed_ms(std::uint16_t port, const std::string& target, int* failed) {
  const auto start = Clock::now();
  try {
    const auto r = send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\nConnection: close\r\n\r\n", 10);
    // A wrong status still yields its time, as does an exception below, so failures weigh on the
    // median and the slowest figure as well as on the count. The counter is only added to, never
    // reset.
    if (r.status != 200) ++*failed;
  } catch (const std::exception&) {
    ++*failed;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One route's figures over its tries; the two times include the tries that failed.
struct Timed {
  double median_ms = 0;
  double slowest_ms = 0;
  int failed = 0;
};

// kTries answers; a route whose first three all fail is not tried further (it is stuck).
Timed time_route(std::uint16_t port, const std::string& target) {
  Timed timed;
  std::vector<double> times;
  // The stop is tested only at the fourth try: a stuck route costs about 3 x 10 s instead of 20 x
  // 10 s, while a route with one success among the first three gets all kTries. At least three
  // times are therefore there for the median.
  for (int i = 0; i < kTries && !(i == 3 && timed.failed == 3); ++i) times.push_back(timed_ms(port, target, &timed.failed));
  timed.median_ms = median_of(times);
  timed.slowest_ms = *std::max_element(times.begin(), times.end());
  return timed;
}

std::string laws_json() {
  std::string text = "[";
  for (int i = 0; i < 40; ++i) {
    if (i > 0) text += ",";
    text += R"({"code":"К)" + std::to_string(i) + R"(","title":"Кодекс номер )" + std::to_string(i) + R"(","count":120})";
  }
  return text + "]";
}

// Builds the load in stages (outside calls, trickling clients, idle connections), times the route
// with all of it in place, then releases it and checks that the server recovers. Returns 0 when
// the targets are met, otherwise 1.
int run_waiting_clients() {
  TempDir dir;
  write_file(dir.path() / "law" / "servers.json", R"({"laws":["server_15_Lumora"]})");
  write_file(dir.path() / "law" / "server_15_Lumora" / "laws.json", laws_json());
  SilentService silent;
  // Declared after the folder and the silent service, so it is destroyed before them and the
  // program never outlives the data and the remote address it was given.
  RunningServer server({dir.path() / "law", dir.path() / "root",
                        {{"QZ_REMOTE", "http://127.0.0.1:" + std::to_string(silent.port()) + "/ai"}}});
  const std::uint16_t port = server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  int warm_up_failed = 0;
  // These answers are not judged. They come before the memory baseline, so what the program
  // allocates on its first requests does not count as growth under load.
  for (int i = 0; i < 5; ++i) timed_ms(port, "/ui/laws", &warm_up_failed);
  const double rss_before = resident_mb(server.pid());

  // Outside calls held open by the silent service.
  std::vector<std::unique_ptr<RawConnection>> outside;
  for (int i = 0; i < kOutside; ++i) {
    outside.push_back(std::make_unique<RawConnection>(port));
    outside.back()->send("GET /v1/limits HTTP/1.1\r\n" + host + "\r\n");
  }
  if (!wait_until([&] { return silent.held() >= kOutside; }, milliseconds(60000))) {
    std::printf("only %zu outside calls reached the service\n", silent.held());
    // The trickle thread starts further down, so this return leaves no joinable std::thread
    // behind, whose destruction would end the process.
    return 1;
  }

  // Clients sending their headers one byte a second; one that the server ends starts again.
  const std::string slow_request = "GET /ui/laws HTTP/1.1\r\n" + host + "X-Slow: " + std::string(60, 's') + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow(kTrickling);
  // Bytes sent so far on each slow connection. Like the vector of connections, it is touched only
  // by the trickle thread until that thread is joined.
  std::vector<std::size_t> sent(kTrickling, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> restarts{0};
  std::thread trickle([&] {
    while (!stop) {
      for (int i = 0; i < kTrickling; ++i) {
        // The blank line that would end the header block is never sent.
        if (!slow[i] || !slow[i]->send(std::string_view(slow_request).substr(sent[i] % (slow_request.size() - 4), 1))) {
          // Only a connection that existed counts as ended; the empty slots of the first pass, or
          // of a failed reconnect, do not. A new connection gets its first byte on the next pass.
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
      // The one-second pause is cut into ten parts so that the thread sees the stop flag within
      // about 100 ms and the join below is quick.
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // Every slow client has been ended by the header deadline once and trickles again.
  if (!wait_until([&] { return restarts >= kTrickling; }, milliseconds(60000))) {
    // Only reported: the run goes on and the timing is still done with however many clients were
    // ended.
    std::printf("the header deadline ended only %d trickling clients\n", restarts.load());
  }

  // Kept-alive connections, each idle after one answered request.
  std::vector<std::unique_ptr<RawConnection>> idle;
  // All requests go out before any answer is read, so the thousand connections are open together.
  // Holding them in the vector keeps them open through the timing.
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    idle.back()->send("GET /ui/laws HTTP/1.1\r\n" + host + "\r\n");
  }
  int idle_answered = 0;
  for (auto& connection : idle) idle_answered += connection->read_response().status == 200 ? 1 : 0;

  const Timed laws = time_route(port, "/ui/laws");
  // Taken while every kind of load is still in place; after the release below it would no longer
  // show the memory under load.
  const double rss_loaded = resident_mb(server.pid());
  const std::size_t held = silent.held();

  std::printf("load: %d idle kept-alive (%d answered first), %d trickling (%d ended by the header deadline "
              "and started again), %zu outside calls held\n",
              kIdle, idle_answered, kTrickling, restarts.load(), held);
  std::printf("GET /ui/laws median of %d: %.2f ms (target < %.0f ms), slowest %.2f ms, failed %d\n", kTries,
              laws.median_ms, kLatencyTargetMs, laws.slowest_ms, laws.failed);
  std::printf("program memory: %.1f MB before, %.1f MB under load, growth %.1f MB (target < %.0f MB)\n", rss_before,
              rss_loaded, rss_loaded - rss_before, kMemoryTargetMb);

  // Afterwards: the held calls fail and are answered, and everything answers normally.
  stop = true;
  // The thread uses the slow connections by reference, so it must have finished before they are
  // cleared.
  trickle.join();
  slow.clear();
  idle.clear();
  silent.close_all();
  int outside_answered = 0;
  for (auto& connection : outside) {
    try {
      // Once the silent service has dropped its side, each waiting client should get a 503. A
      // timeout or a broken connection is swallowed and simply leaves the count short, which fails
      // the verdict.
      outside_answered += connection->read_response(milliseconds(30000)).status == 503 ? 1 : 0;
    } catch (const std::exception&) {
    }
  }
  const Timed after = time_route(port, "/ui/laws");
  std::printf("afterwards: %d of %d outside calls answered 503, GET /ui/laws median %.2f ms, failed %d\n",
              outside_answered, kOutside, after.median_ms, after.failed);

  // The counts of idle clients answered and of trickling clients restarted are printed but not
  // judged. The held outside calls are, because without all of them the latency was not measured
  // under the intended load.
  const bool met = laws.median_ms < kLatencyTargetMs && rss_loaded - rss_before < kMemoryTargetMb && laws.failed == 0 &&
                   after.failed == 0 && outside_answered == kOutside && held >= static_cast<std::size_t>(kOutside);
  std::printf("%s\n", met ? "targets met" : "targets NOT met");
  return met ? 0 : 1;
}

constexpr int kTocClients = 64;
constexpr int kHeldRecognitions = 32;
constexpr int kHungListings = 50;
constexpr int kTocArticles = 4000;

// A table of contents of about 7 MB, nearly all of it article texts.
std::string large_toc() {
  // The size is counted in bytes and a Cyrillic letter takes two in UTF-8: the 108-byte sentence
  // is repeated 16 times, giving 1728 bytes, and 4000 such articles make about 6.9 MB.
  std::string paragraph;
  while (paragraph.size() < 1700) paragraph += "Лицо, совершившее деяние, несет ответственность по закону. ";
  std::string text = R"({"law":"Большой кодекс","chapters":[)";
  // Chapters hold 100 articles each, so kTocArticles must be a multiple of 100 to be met exactly:
  // 4000 gives 40 chapters, numbered from "1.1" to "40.100".
  for (int c = 0; c < kTocArticles / 100; ++c) {
    if (c > 0) text += ",";
    text += R"({"name":"Глава )" + std::to_string(c + 1) + R"(","items":[)";
    for (int a = 0; a < 100; ++a) {
      const std::string number = std::to_string(c + 1) + "." + std::to_string(a + 1);
      if (a > 0) text += ",";
      text += R"({"uid":"big-)" + number + R"(","article":")" + number + R"(","title":"Статья )" + number +
              R"(","text":")" + paragraph + R"(","stars":2})";
    }
    text += "]}";
  }
  return text + "]}";
}

// The Cyrillic query is percent-encoded because a request line cannot carry raw non-ASCII
// characters.
std::string search_target() { return "/ui/search?q=" + percent_encode("убийство") + "&server=server_15_Lumora"; }

// Measures the search and update routes idle, starts the readers, recognitions and listings, then
// times three routes among them. Unlike the other run, it needs the environment to name the source
// folder and the fake speech server; without them it returns 1 before making anything.
int run_other_kinds_of_work() {
  const char* source = std::getenv("QZ_SOURCE_DIR");
  const char* fake_whisper = std::getenv("QZ_FAKE_WHISPER_SERVER");
  if (source == nullptr || fake_whisper == nullptr) {
    std::printf("QZ_SOURCE_DIR and QZ_FAKE_WHISPER_SERVER must be set\n");
    return 1;
  }
  TempDir dir;
  const auto law = dir.path() / "law";
  // The single quotes keep the shell from splitting paths that contain spaces.
  const std::string make = "/usr/bin/python3 '" + std::string(source) + "/scripts/make_sample_data.py' '" + law.string() +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) throw std::runtime_error("the sample data could not be made");
  const std::string toc = large_toc();
  write_file(law / "server_15_Lumora" / "toc" / "BIG.json", toc);
  write_file(dir.path() / "voice.json", R"({"fake_server":")" + std::string(fake_whisper) +
                                            R"(","packages":["cpu"],"listing_hangs":true,)"
                                            R"("microphones":[{"name":"Микрофон"}],"default_microphone":0})");
  write_file(dir.path() / "whisper.json", R"({"answers":[{"hold":true}]})");
  RunningServer server({.law_data_dir = law,
                        .app_root = dir.path() / "root",
                        .env = {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                                {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "whisper.json").string()},
                                {"QZ_VOICE_CPU", "1"},
                                {"QZ_NO_UPDATE", "1"}},
                        .program = test_program_path()});
  const std::uint16_t port = server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  // Idle figures, the search's engine and model loaded first.
  int ignored = 0;
  for (int i = 0; i < 5; ++i) timed_ms(port, search_target(), &ignored);
  // This idle median sets the search's target, twice its value: 30 ms idle would allow under 60 ms
  // under load. It must be taken before any load starts.
  const Timed idle_search = time_route(port, search_target());
  const Timed idle_update = time_route(port, "/ui/update");
  const double rss_before = resident_mb(server.pid());

  // Clients reading the table of contents without texts, each as fast as it can.
  std::atomic<bool> stop{false};
  std::atomic<long> toc_answers{0};
  std::atomic<long> toc_failures{0};
  std::vector<std::thread> toc_clients;
  for (int i = 0; i < kTocClients; ++i) {
    // Each reader keeps one connection for request after request. An exception drops it and the
    // next turn opens another, whereas an answer other than 200 counts as a failure but keeps the
    // connection.
    toc_clients.emplace_back([&] {
      std::unique_ptr<RawConnection> connection;
      while (!stop) {
        try {
          if (!connection) connection = std::make_unique<RawConnection>(port);
          connection->send("GET /ui/toc?code=BIG&server=server_15_Lumora HTTP/1.1\r\n" + host + "\r\n");
          (connection->read_response().status == 200 ? toc_answers : toc_failures)++;
        } catch (const std::exception&) {
          ++toc_failures;
          connection.reset();
        }
      }
    });
  }
  // Recognitions that the speech server holds, and microphone listings that never end.
  const std::string audio(16000 * 4, '\0');  // 1 s of silence as 32-bit floats
  // Holds these connections open until the function returns. No answer is ever read from them;
  // they are there only to occupy the server.
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < kHeldRecognitions; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port));
    waiting.back()->send("POST /ui/voice/stt HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(audio.size()) +
                         "\r\n\r\n" + audio);
  }
  for (int i = 0; i < kHungListings; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port));
    waiting.back()->send("GET /ui/voice/mics HTTP/1.1\r\n" + host + "\r\n");
  }
  // The readers are under way before anything is timed.
  wait_until([&] { return toc_answers >= kTocClients; }, milliseconds(120000));

  // Snapshot of the running total, so that the printed rate covers the timed stretch alone: 300
  // more answers in 2 s would show as 150 a second. The printed total also includes answers from
  // before and after it.
  const long answers_before = toc_answers;
  const auto timing_start = Clock::now();
  const Timed update = time_route(port, "/ui/update");
  const Timed laws = time_route(port, "/ui/laws?server=server_15_Lumora");
  const Timed search = time_route(port, search_target());
  const double timing_s = std::chrono::duration<double>(Clock::now() - timing_start).count();
  const long answers_during = toc_answers - answers_before;
  const double rss_loaded = resident_mb(server.pid());
  stop = true;
  // The readers use local variables by reference, so they are joined before those go away; each
  // first finishes the request it is on. The counters are final from here.
  for (auto& client : toc_clients) client.join();

  std::printf("load: %d clients reading a %.1f MB table of contents without texts (%ld answers, %.0f a second, "
              "%ld failed), %d recognitions held, %d microphone listings hung\n",
              kTocClients, toc.size() / 1e6, toc_answers.load(), answers_during / timing_s, toc_failures.load(),
              kHeldRecognitions, kHungListings);
  std::printf("GET /ui/update median of %d: %.2f ms (target < %.0f ms; idle %.2f ms), slowest %.2f ms, failed %d\n",
              kTries, update.median_ms, kLatencyTargetMs, idle_update.median_ms, update.slowest_ms, update.failed);
  std::printf("GET /ui/laws median of %d: %.2f ms (target < %.0f ms), slowest %.2f ms, failed %d\n", kTries,
              laws.median_ms, kLatencyTargetMs, laws.slowest_ms, laws.failed);
  std::printf("search median of %d: %.2f ms (target < 2 x idle %.2f ms = %.2f ms), slowest %.2f ms, failed %d\n",
              kTries, search.median_ms, idle_search.median_ms, 2 * idle_search.median_ms, search.slowest_ms,
              search.failed);
  std::printf("program memory: %.1f MB before, %.1f MB under load, growth %.1f MB\n", rss_before, rss_loaded,
              rss_loaded - rss_before);
  // Any failed try or failed table of contents read misses the targets, however good the medians
  // are. Memory growth is printed in this run but has no target.
  const bool met = update.median_ms < kLatencyTargetMs && laws.median_ms < kLatencyTargetMs &&
                   search.median_ms < 2 * idle_search.median_ms && update.failed + laws.failed + search.failed == 0 &&
                   toc_failures == 0;
  std::printf("%s\n", met ? "targets met" : "targets NOT met");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace qz::testing

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  try {
    // Done before either run, since both open many sockets in this process.
    const rlim_t descriptors = qz::testing::raise_descriptor_limit();
    std::printf("open-file soft limit of the bench raised to %llu (the program raises its own at start)\n",
                static_cast<unsigned long long>(descriptors));
    int failed = 0;
    if (only.empty() || only == "waiting") {
      std::printf("-- waiting clients\n");
      failed += qz::testing::run_waiting_clients();
    }
    if (only.empty() || only == "work") {
      std::printf("-- other kinds of work\n");
      // The results are added up, so missed targets in the first run do not keep the second from
      // running. An exception does: it ends the bench with status 1.
      failed += qz::testing::run_other_kinds_of_work();
    }
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
