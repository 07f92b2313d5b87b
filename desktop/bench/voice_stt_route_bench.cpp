// POST /ui/voice/stt with 10 s of audio against the test program headless, beside the fake speech
// server's own exchange for the same recording (its multipart request written to its socket by
// hand): the difference is what the route and recognition add.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common/file_bytes.h"
#include "inference_request.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/wav_encoding.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both benchmarks share one Setup, which starts the program, posts a recording so that the speech
// server runs, and reads that server's port from its log. One then sends to that port directly,
// the other through the program's route, both from the same samples. The length is 16000 * 10 =
// 160000 samples, ten seconds at 16 kHz.
constexpr std::size_t kSamples = 16000 * 10;

// The test program with the fake speech server as its CPU engine, already started once.
struct Setup {
  // Declared before the program, so destroyed after it: the program goes first, while the
  // directory holding its scripts and data still exists.
  qz::testing::TempDir dir;
  std::unique_ptr<qz::testing::RunningServer> program;
  std::uint16_t speech_port = 0;
  std::vector<float> samples = std::vector<float>(kSamples, 0.1f);
  std::string body;

  Setup() {
    qz::testing::write_file(dir.path() / "voice.json",
                            json{{"fake_server", QZ_FAKE_WHISPER_SERVER}, {"packages", {"cpu"}}}.dump());
    qz::testing::write_file(dir.path() / "script.json",
                            json{{"log", (dir.path() / "fake.jsonl").string()}, {"answers", {{{"text", "штраф"}}}}}.dump());
    qz::testing::write_file(dir.path() / "law" / "servers.json", R"({"laws":[]})");
    program = std::make_unique<qz::testing::RunningServer>(qz::testing::ServerOptions{
        .law_data_dir = dir.path() / "law",
        .app_root = dir.path() / "root",
        .env = {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()},
                {"QZ_VOICE_CPU", "1"}},
        .program = qz::testing::test_program_path()});
    // The route gets the floats as raw bytes with no header, 160000 * 4 = 640000 of them, laid out
    // once here so that no timed pass pays for the copy.
    body.resize(samples.size() * 4);
    std::memcpy(body.data(), samples.data(), body.size());
    // Must come before the log is read: the port is looked up only once a recognition has
    // succeeded. It also keeps the first start out of the timings.
    if (post_stt().status != 200) throw std::runtime_error("the first recognition failed");
    std::istringstream log(qz::read_file_bytes(dir.path() / "fake.jsonl").value_or(""));
    for (std::string line; std::getline(log, line);) {
      // With exceptions off, a malformed line parses to a discarded value, which is not an object
      // and is skipped.
      const auto event = json::parse(line, nullptr, false);
      if (!event.is_object() || event.value("event", "") != "args") continue;
      const auto& args = event["args"];
      // Stopping one short of the end guarantees a value after "--port"; writing i + 1 also keeps
      // an empty list from wrapping below zero.
      for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--port") speech_port = static_cast<std::uint16_t>(std::stoi(args[i + 1].get<std::string>()));
      }
    }
    if (speech_port == 0) throw std::runtime_error("no speech server port in the fake server's log");
  }

  qz::testing::RawResponse post_stt() const {
    return qz::testing::http_request(program->port(), "POST", "/ui/voice/stt", {}, body);
  }
};

void fake_server_exchange_by_hand(benchmark::State& state, Setup& s) {
  // Encoding and framing happen before the loop, so only the socket exchange is timed.
  const std::string request = qz::bench::inference_request_by_hand(qz::voice::encode_wav16k(s.samples));
  for (auto _ : state) benchmark::DoNotOptimize(qz::testing::send_raw(s.speech_port, request));
}

void stt_route_10s(benchmark::State& state, Setup& s) {
  for (auto _ : state) {
    const auto reply = s.post_stt();
    if (reply.status != 200) state.SkipWithError(reply.body.c_str());
    benchmark::DoNotOptimize(reply);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Made at the first benchmark, ended after the last.
  std::optional<Setup> setup;
  // The library may call a benchmark several times while choosing its iteration count; later calls
  // reuse the same Setup. Building it happens before the timed loop begins.
  const auto made = [&setup]() -> Setup& { return setup ? *setup : setup.emplace(); };
  benchmark::RegisterBenchmark("BM_FakeServerExchangeByHand", [&](benchmark::State& state) {
    fake_server_exchange_by_hand(state, made());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SttRoute10s", [&](benchmark::State& state) {
    stt_route_10s(state, made());
  })->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
