// A spoken question's own share: the windowed test program on a private X server with openbox,
// a scripted 48 kHz stereo microphone, the fake web service and the fake speech server. The talk
// hotkey is held for a spoken second and a half and let go; the bench lines up the release, the
// voice statuses as the program emits them, the calls that the fakes receive and the page's
// question at the web service, and prints each step's share beside the target. Everything is
// counted beyond the recording's half-second tail; the fakes answer at once, so the speech
// server's own time is only their receipt of the recording.
//
// Paths: the web service recognises; it fails (500) and the local speech server recognises; signed
// out, the local speech server recognises. QZ_BENCH_ROUNDS (6) rounds each, the first of a
// fresh program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_services.h"
#include "support/file_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "platform/app_root.h"
#include "voice/cloud_recognition.h"
#include "voice/session_token.h"
#include "voice/speech_request.h"
#include "voice/wav_encoding.h"
#include "bench_figures.h"

namespace qz::testing {
namespace {

using qz::bench::median;

using nlohmann::json;

constexpr std::string_view kQuestion = "штраф за превышение скорости";
constexpr double kTailMs = 500;
constexpr double kTargetMs = 30;
constexpr auto kSpoken = std::chrono::milliseconds(1500);
constexpr int kAvatarX = 26;
constexpr int kAvatarY = 24;
constexpr unsigned long kMainBackground = 0x09090d;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first time of `status` in the status time log after `after`; nothing when none yet.
std::optional<double> status_time(const std::filesystem::path& log, std::string_view status, double after) {
  for (const auto& line : lines_of(log)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != status) continue;
    const double t = std::stod(line.substr(tab + 1));
    if (t > after) return t;
  }
  return std::nullopt;
}

// The first request to `path` that the fake web service received after `after`.
std::optional<json> request_after(const FakeServices& fake, std::string_view path, double after) {
  for (const auto& r : fake.requests(path)) {
    if (r.value("time_ms", 0.0) > after) return r;
  }
  return std::nullopt;
}

// The first recognition form (its recording named q.wav, not a warm-up's) that the fake speech
// server received after `after`.
std::optional<double> form_after(const std::filesystem::path& log, double after) {
  for (const auto& line : lines_of(log)) {
    const json e = json::parse(line, nullptr, false);
    if (e.value("event", "") != "form" || e.value("time_ms", 0.0) <= after) continue;
    const json& parts = e["parts"];
    if (!parts.empty() && parts[0].value("filename", "") == "q.wav") return e["time_ms"].get<double>();
  }
  return std::nullopt;
}

enum class Path { cloud, cloud_fails, signed_out };

const char* path_name(Path p) {
  switch (p) {
    case Path::cloud: return "the web service recognises";
    case Path::cloud_fails: return "the web service fails, the local server recognises";
    case Path::signed_out: return "signed out, the local server recognises";
  }
  return "";
}

// One round's steps in milliseconds, the tail taken off the first.
struct Round {
  double to_recog = 0;       // release + tail -> recognition starts (the recording handed on)
  double to_call = 0;        // -> the cloud call, or the speech server's request, arrives
  double to_text = 0;        // the call's receipt -> the text handed to the page
  double to_question = 0;    // the text -> the question at the web service (signed in)
  double total() const { return to_recog + to_call + to_text + to_question; }
};

class ShareBench {
 public:
  explicit ShareBench(std::filesystem::path sample) : sample_(std::move(sample)) {}

  bool start(Path path) {
    path_ = path;
    if (path != Path::signed_out) {
      write_file(root_.path() / "data" / "session.json", R"({"name":"Тестер","token":"test-token"})");
    }
    fake_.script("POST", "/ai/v1/stt",
                 path == Path::cloud ? json{{"json", {{"text", kQuestion}}}} : json{{"status", 500}, {"json", {}}});
    fake_.script("POST", "/ai/v1/ask", json{{"json", json::object()}});
    const json voice = {{"microphones", {{{"name", "Микрофон"}, {"rate", 48000}, {"channels", 2}, {"level", 0.25}}}},
                        {"default_microphone", 0},
                        {"fake_server", QZ_FAKE_WHISPER_SERVER},
                        {"packages", {"cpu"}},
                        {"stream_log", streams_log().string()},
                        {"status_time_log", times_log().string()}};
    write_file(work_.path() / "voice.json", voice.dump());
    write_file(work_.path() / "whisper.json",
               json{{"log", heard_log().string()}, {"answers", {{{"text", kQuestion}}}}}.dump());
    auto vars = x_.env();
    vars.insert(vars.end(), {{"QZ_DESK_DATA", sample_.string()},
                             {"QZ_APP_ROOT", root_.path().string()},
                             {"QZ_NO_UPDATE", "1"},
                             {"QZ_PORT", "0"},
                             {"QZ_VOICE_CPU", "1"},
                             {"QZ_REMOTE", fake_.base() + "/ai"},
                             {"QZ_SITE", fake_.base()},
                             {"QZ_TEST_VOICE", (work_.path() / "voice.json").string()},
                             {"QZ_FAKE_WHISPER_SCRIPT", (work_.path() / "whisper.json").string()}});
    program_.emplace(std::vector<std::string>{}, vars, test_program_path());
    const auto port = program_->wait_for_port();
    if (!port) return false;
    port_ = *port;
    return eventually(60, [&] {
      for (const auto& w : find_windows(x_.display(), "Zumbrix5 AI")) {
        if (w.width <= 100 || !w.mapped || w.x < -10000) continue;
        const auto pixel = screen_pixel(x_.display(), w.x + kAvatarX, w.y + kAvatarY);
        if (pixel && *pixel != kMainBackground && *pixel != 0) return true;
      }
      return false;
    });
  }

  // Holds the talk hotkey for a spoken phrase, lets it go and follows the question to its end.
  std::optional<Round> round() {
    const std::size_t streams = lines_of(streams_log()).size();
    keyboard_.press(ctrl_);
    keyboard_.press(shift_);
    if (!eventually(20, [&] { return lines_of(streams_log()).size() > streams; })) {
      release();
      std::printf("  no recording started\n");
      return std::nullopt;
    }
    std::this_thread::sleep_for(kSpoken);
    const double released = epoch_ms();
    release();

    std::optional<double> recog, text, call, question;
    const bool done = eventually(60, [&] {
      recog = status_time(times_log(), "recog", released);
      text = status_time(times_log(), "text", released);
      if (!recog || !text) return false;
      if (path_ == Path::signed_out) return true;
      const auto asked = request_after(fake_, "/ai/v1/ask", released);
      if (asked) question = (*asked)["time_ms"].get<double>();
      return asked.has_value();
    });
    if (!done) {
      std::printf("  the question did not arrive\n");
      return std::nullopt;
    }
    if (path_ == Path::cloud) {
      const auto stt = request_after(fake_, "/ai/v1/stt", released);
      if (!stt) return std::nullopt;
      call = (*stt)["time_ms"].get<double>();
    } else {
      call = form_after(heard_log(), *recog);
    }
    if (!call) return std::nullopt;
    Round r;
    r.to_recog = *recog - released - kTailMs;
    r.to_call = *call - *recog;
    r.to_text = *text - *call;
    r.to_question = question ? *question - *text : 0;
    // The page's screen settles before the next press.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return r;
  }

  // The search the page asks, alone on a fresh connection, median of 10 (the engine loaded).
  double search_ms() {
    const std::string target = "/ui/search?q=" + percent_encode(kQuestion) +
                               "&server=server_15_Lumora&client=" + percent_encode("tg:Тестер") + "&log=false";
    std::vector<double> times;
    for (int i = 0; i < 11; ++i) {
      const double start = epoch_ms();
      http_request(port_, "GET", target);
      if (i > 0) times.push_back(epoch_ms() - start);
    }
    return median(times);
  }

  // The program's forwarding of a question: the POST sent to it -> the question at the web
  // service, median of 5.
  double forward_ms() {
    std::vector<double> times;
    const std::string body = json{{"server", "server_15_Lumora"}, {"question", kQuestion}}.dump();
    for (int i = 0; i < 5; ++i) {
      const double start = epoch_ms();
      http_request(port_, "POST", "/v1/ask", {"Content-Type: application/json"}, body);
      const auto asked = request_after(fake_, "/ai/v1/ask", start);
      if (asked) times.push_back((*asked)["time_ms"].get<double>() - start);
    }
    return median(times);
  }

 private:
  void release() {
    keyboard_.release(shift_);
    keyboard_.release(ctrl_);
  }
  std::filesystem::path streams_log() const { return work_.path() / "streams.log"; }
  std::filesystem::path times_log() const { return work_.path() / "times.log"; }
  std::filesystem::path heard_log() const { return work_.path() / "whisper.jsonl"; }

  std::filesystem::path sample_;
  Path path_ = Path::cloud;
  std::uint16_t port_ = 0;
  XSession x_;
  TempDir root_, work_;
  FakeServices fake_;
  XKeyboard keyboard_{x_.display()};
  const unsigned ctrl_ = keyboard_.code("LCTL");
  const unsigned shift_ = keyboard_.code("LFSH");
  std::optional<WindowedProgram> program_;
};

void print_round(int i, const Round& r, Path path) {
  std::printf("  round %d%s: %6.1f ms = to recognition %5.1f + to the call %5.1f + to the text %5.1f", i,
              i == 1 ? " (fresh)" : "        ", r.total(), r.to_recog, r.to_call, r.to_text);
  if (path != Path::signed_out) std::printf(" + to the question %5.1f", r.to_question);
  std::printf("\n");
}

// The program's own pieces of the recognition call, in this process, median of 50 each: the WAV
// of a two-second recording, the speech server's multipart form, the session token, and the cloud
// exchange with the fake web service, with the part of it before the service saw the request.
void print_pieces() {
  using Clock = std::chrono::steady_clock;
  const auto ms_of = [](auto&& work) {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      work();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
  };
  const std::vector<float> recording(32000, 0.25f);
  std::string wav;
  const double encoding = ms_of([&] { wav = voice::encode_wav16k(recording); });
  const std::string prompt(600, 'x');
  const double form = ms_of([&] { (void)voice::recognition_form(wav, prompt); });
  TempDir root;
  write_file(root.path() / "data" / "session.json", R"({"name":"Тестер","token":"test-token"})");
  platform::set_app_root_dir(root.path());
  const double token = ms_of([] { (void)voice::read_session_token(); });
  FakeServices fake;
  fake.script("POST", "/ai/v1/stt", json{{"json", {{"text", kQuestion}}}});
  auto http = net::HttpClient::create(std::chrono::seconds(30)).value();
  std::vector<double> starts;
  const double exchange = ms_of([&] {
    starts.push_back(epoch_ms());
    (void)voice::cloud_recognise(*http, fake.base() + "/ai", wav, prompt, "test-token", std::chrono::seconds(5));
  });
  const json seen = fake.requests("/ai/v1/stt");
  std::vector<double> before_seen;
  for (std::size_t i = 0; i < starts.size() && i < seen.size(); ++i) {
    before_seen.push_back(seen[i]["time_ms"].get<double>() - starts[i]);
  }
  std::printf("the program's own pieces, median of 50: WAV of 2 s %.3f ms, the multipart form %.3f ms, the session "
              "token %.3f ms, the cloud exchange on a new connection %.2f ms (of it %.2f ms until the service has "
              "the request's head)\n",
              encoding, form, token, exchange, median(before_seen));
}

int run() {
  const int rounds = std::getenv("QZ_BENCH_ROUNDS") ? std::atoi(std::getenv("QZ_BENCH_ROUNDS")) : 6;
  TempDir data;
  ChildProcess sample({.args = {"/usr/bin/python3", std::string(QZ_SOURCE_DIR) + "/scripts/make_sample_data.py",
                                data.path().string()},
                       .env = test_environment({})});
  if (sample.wait_for(std::chrono::seconds(120)) != 0) {
    std::printf("the sample data could not be made\n");
    return 1;
  }
  std::printf("load average at start: %s\n", read_text("/proc/loadavg").c_str());
  std::printf("steps, beyond the %.0f ms tail: release -> recognition starts -> the call (cloud or speech server) "
              "arrives -> the text is handed to the page -> the page's question arrives at the web service\n",
              kTailMs);
  print_pieces();
  for (const Path path : {Path::cloud, Path::cloud_fails, Path::signed_out}) {
    ShareBench bench(data.path());
    std::printf("%s\n", path_name(path));
    if (!bench.start(path)) {
      std::printf("  the program did not start\n");
      return 1;
    }
    std::vector<Round> all;
    for (int i = 1; i <= rounds; ++i) {
      const auto r = bench.round();
      if (!r) continue;
      print_round(i, *r, path);
      all.push_back(*r);
    }
    if (all.empty()) return 1;
    const auto pick = [&](auto field) {
      std::vector<double> v;
      for (const auto& r : all) v.push_back(field(r));
      return v;
    };
    const auto totals = pick([](const Round& r) { return r.total(); });
    const double med = median(totals);
    const double worst = *std::max_element(totals.begin(), totals.end());
    std::printf("  median %.1f ms (recognition %.1f, call %.1f, text %.1f, question %.1f), worst %.1f ms; "
                "target < %.0f ms: %s\n",
                med, median(pick([](const Round& r) { return r.to_recog; })),
                median(pick([](const Round& r) { return r.to_call; })),
                median(pick([](const Round& r) { return r.to_text; })),
                median(pick([](const Round& r) { return r.to_question; })), worst, kTargetMs,
                med < kTargetMs ? "met" : "missed");
    if (path != Path::signed_out) {
      std::printf("  of the question's step: the search alone %.1f ms, the forwarding alone %.1f ms\n",
                  bench.search_ms(), bench.forward_ms());
    }
  }
  std::printf("load average at end: %s\n", read_text("/proc/loadavg").c_str());
  return 0;
}

}  // namespace
}  // namespace qz::testing

int main() { return qz::testing::run(); }
