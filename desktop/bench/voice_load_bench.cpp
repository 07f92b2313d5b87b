// Law searches while the speech server hangs: the test program headless on the sample data, with
// the fake speech server as its CPU engine holding every answer, times a search idle and then
// with 32 recognitions held open at once. Recognition runs on voice's own threads, so the held
// ones take nothing a search needs. Prints each figure beside its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file_bytes.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Runs one measurement from start to end: it makes sample data in a temporary folder, writes two
// JSON files whose paths reach the program through its environment, and times searches before and
// after opening the held requests. Both kinds of request go to the same port of the same program.
// The fake server's log tells run how far the requests have got: held_forms counts them there, and
// the second timing waits for that count.
constexpr int kHeld = 32;
constexpr int kTries = 20;
constexpr double kTargetRatio = 2.0;

// A search with another status than 200 is reported, but its time still enters the median.
double median_search_ms(std::uint16_t port) {
  const std::string target = "/ui/search?q=" + percent_encode("штраф за превышение скорости");
  std::vector<double> times;
  for (int i = 0; i < kTries; ++i) {
    const auto start = Clock::now();
    const auto r = http_request(port, "GET", target);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (r.status != 200) std::printf("search answered %d\n", r.status);
  }
  std::sort(times.begin(), times.end());
  // kTries is even, so the median is the mean of the two middle values: for 20 times, those at
  // indexes 9 and 10.
  return (times[kTries / 2 - 1] + times[kTries / 2]) / 2;
}

// Counts the times the quoted key "form" occurs in the log. A log that cannot be read counts as
// empty, so polling may begin before the file exists.
std::size_t held_forms(const std::filesystem::path& log) {
  std::size_t forms = 0;
  const std::string text = read_file_bytes(log).value_or("");
  for (std::size_t at = text.find("\"form\""); at != std::string::npos; at = text.find("\"form\"", at + 1)) ++forms;
  return forms;
}

int run() {
  // Declared first and so destroyed last, after the program that works in this folder.
  TempDir dir;
  ChildProcess sample({.args = {"/usr/bin/python3", std::string(QZ_SOURCE_DIR) + "/scripts/make_sample_data.py",
                                (dir.path() / "law").string()},
                       .env = test_environment({})});
  if (sample.wait_for(std::chrono::seconds(120)) != 0) {
    std::printf("the sample data could not be made\n");
    return 1;
  }
  write_file(dir.path() / "voice.json", json{{"fake_server", QZ_FAKE_WHISPER_SERVER}, {"packages", {"cpu"}}}.dump());
  const auto log = dir.path() / "fake.jsonl";
  write_file(dir.path() / "script.json", json{{"log", log.string()}, {"answers", {{{"hold", true}}}}}.dump());
  RunningServer program({.law_data_dir = dir.path() / "law",
                         .app_root = dir.path() / "root",
                         .env = {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                                 {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()},
                                 {"QZ_VOICE_CPU", "1"}},
                         .program = test_program_path()});
  const std::uint16_t port = program.port();
  median_search_ms(port);  // loads the engine
  const double idle = median_search_ms(port);

  const std::string audio(4 * 16000, '\0');
  const std::string request = "POST /ui/voice/stt HTTP/1.1\r\nHost: " + program.host() +
                              "\r\nContent-Length: " + std::to_string(audio.size()) + "\r\n\r\n" + audio;
  // Keeps the connections open through the second timing. The requests are sent without waiting
  // for replies, as a held one would block the loop.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    held.back()->send(request);
  }
  // Sending does not mean that a request has reached the speech server, so this polls the log
  // until all 32 show up. After 120 s it goes on with however many there are.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (held_forms(log) < kHeld && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::size_t reached = held_forms(log);
  const double loaded = median_search_ms(port);

  std::printf("recognitions held by the speech server: %zu of %d\n", reached, kHeld);
  std::printf("GET /ui/search median of %d: idle %.2f ms, with the held recognitions %.2f ms (target < %.0f x idle: %s)\n",
              kTries, idle, loaded, kTargetRatio, loaded < kTargetRatio * idle ? "met" : "missed");
  // The exit code tells only whether all the requests were held. A missed ratio shows in the
  // printed text alone: with 5 ms idle, the loaded median must stay below 10 ms to be "met".
  return reached == kHeld ? 0 : 1;
}

}  // namespace
}  // namespace qz::testing

int main() { return qz::testing::run(); }
