// The cost that recognition adds around the speech server for a 10 s recording: the whole local
// recognise call against the fake speech server's own exchange (the same multipart bytes written
// to its socket by hand), and the parts of that cost on their own (WAV encoding, the client's
// multipart exchange, reply parsing). The whole call and a server start are also timed with
// 40,000 more sockets open on the machine (loopback connections held by helper programs).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/sha256.h"
#include "common/file_bytes.h"
#include "inference_request.h"
#include "platform/app_root.h"
#include "support/child_process.h"
#include "support/raw_http.h"
#include "voice/voice_input.h"
#include "support/zip_writer.h"
#include "voice/package_unpack.h"
#include "voice/recognition.h"
#include "voice/speech_request.h"
#include "voice/speech_server.h"
#include "voice/voice_package.h"
#include "voice/voice_settings.h"
#include "voice/wav_encoding.h"

namespace {

namespace fs = std::filesystem;
namespace voice = qz::voice;

constexpr std::size_t kSamples = 16000 * 10;

// An application root with the fake speech server installed as the CPU engine, and its port.
struct Setup {
  fs::path root;
  std::uint16_t port = 0;
  voice::RecognitionContext context;
  std::unique_ptr<voice::VoiceInput> input;
  std::vector<float> samples = std::vector<float>(kSamples, 0.1f);

  Setup() {
    std::string pattern = (fs::temp_directory_path() / "qz-voice-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    const fs::path voice_dir = root / "data" / "voice";
    fs::create_directories(voice_dir);
    qz::platform::set_app_root_dir(root);
    unsetenv("QZ_FAKE_WHISPER_SCRIPT");

    const fs::path archive = root / "build.zip";
    const std::string server = qz::read_file_bytes(QZ_FAKE_WHISPER_SERVER).value_or("");
    qz::testing::write_zip(archive, {{"whisper-server", server, 0100755}});

    voice::VoiceSettings settings = voice::built_in_voice_settings();
    settings.cpu_engine_only = true;
    const std::string archive_sha = qz::sha256_hex(qz::read_file_bytes(archive).value_or(""));
    settings.items[0] = {.url = "http://127.0.0.1:1/build.zip", .sha256 = archive_sha, .size_mb = 1};
    const auto model = [&](std::size_t slot, const std::string& name) {
      std::ofstream(voice_dir / name, std::ios::binary) << name;
      settings.items[slot] = {.url = "http://127.0.0.1:1/" + name, .sha256 = qz::sha256_hex(name), .size_mb = 1};
    };
    model(2, "small.bin");
    model(4, "silero.bin");
    input = std::make_unique<voice::VoiceInput>(settings);
    if (!voice::unpack_build(input->state().digests, archive, archive_sha, voice::engine_dir(false), "whisper-server",
                             1u << 30)) {
      throw std::runtime_error("unpack failed");
    }
    auto started = voice::ensure_whisper_server(*input, false, {});
    if (!started) throw std::runtime_error(started.error().message);
    port = *started;
    context.http = *qz::net::HttpClient::create(std::chrono::seconds(60));
    context.law_data_dir = root / "law";
  }

  ~Setup() {
    input.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Loopback connections held open by helper programs, two sockets each in the system's tables;
// a helper holds at most 5,000 (its descriptors stay below the usual limit).
class SocketCrowd {
 public:
  void resize(std::size_t sockets) {
    if (sockets == sockets_) return;
    helpers_.clear();
    for (std::size_t left = sockets / 2; left > 0;) {
      const std::size_t connections = std::min<std::size_t>(left, 5000);
      int out[2];
      if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      helpers_.emplace_back(qz::testing::ChildSpec{.args = {QZ_SOCKET_CROWD, std::to_string(connections)},
                                                   .stdout_fd = out[1]});
      close(out[1]);
      const std::string said = qz::testing::read_until(out[0], std::chrono::seconds(60), [](const std::string& text) {
        return text.find('\n') != std::string::npos;
      });
      close(out[0]);
      if (said != "ready\n") throw std::runtime_error("socket crowd: " + said);
      left -= connections;
    }
    sockets_ = sockets;
  }

 private:
  std::vector<qz::testing::ChildProcess> helpers_;
  std::size_t sockets_ = 0;
};

// Entries of the system's TCP tables, IPv4 and IPv6.
double tcp_table_entries() {
  std::size_t lines = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) ++lines;
  }
  return static_cast<double>(lines);
}

void fake_server_exchange_by_hand(benchmark::State& state, Setup& s) {
  const std::string request = qz::bench::inference_request_by_hand(voice::encode_wav16k(s.samples));
  for (auto _ : state) benchmark::DoNotOptimize(qz::testing::send_raw(s.port, request));
}

void recognise_10s(benchmark::State& state, Setup& s, SocketCrowd& crowd) {
  crowd.resize(static_cast<std::size_t>(state.range(0)));
  state.counters["tcp_entries"] = tcp_table_entries();
  for (auto _ : state) {
    auto text = voice::recognise(*s.input, s.context, s.samples);
    if (!text) state.SkipWithError(text.error().message.c_str());
    benchmark::DoNotOptimize(text);
  }
}

// A new server on each pass, up to its first answer (the fake server listens at once).
void server_start(benchmark::State& state, Setup& s, SocketCrowd& crowd) {
  crowd.resize(static_cast<std::size_t>(state.range(0)));
  state.counters["tcp_entries"] = tcp_table_entries();
  for (auto _ : state) {
    voice::stop_voice_servers(*s.input);
    auto port = voice::ensure_whisper_server(*s.input, false, {});
    if (!port) {
      state.SkipWithError(port.error().message.c_str());
      break;
    }
    s.port = *port;
  }
  crowd.resize(0);
}

void client_multipart_exchange(benchmark::State& state, Setup& s) {
  const std::string wav = voice::encode_wav16k(s.samples);
  for (auto _ : state) {
    benchmark::DoNotOptimize(voice::post_inference(*s.context.http, s.port, voice::recognition_form(wav, ""),
                                                   std::chrono::seconds(60)));
  }
}

void encode_wav_10s(benchmark::State& state) {
  const std::vector<float> samples(kSamples, 0.1f);
  for (auto _ : state) benchmark::DoNotOptimize(voice::encode_wav16k(samples));
}

void parse_reply(benchmark::State& state) {
  const qz::net::HttpResult reply{
      .response = qz::net::IncomingResponse{.status = 200, .headers = {}, .body = R"({"text":" штраф за  парковку у пожарного гидранта "})"}};
  for (auto _ : state) benchmark::DoNotOptimize(voice::inference_text(reply));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Made at the first benchmark that needs it, ended after the last.
  std::optional<Setup> setup;
  const auto made = [&setup]() -> Setup& { return setup ? *setup : setup.emplace(); };
  SocketCrowd crowd;
  using benchmark::RegisterBenchmark;
  using benchmark::State;
  RegisterBenchmark("BM_FakeServerExchangeByHand", [&](State& state) {
    fake_server_exchange_by_hand(state, made());
  })->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("BM_Recognise10s", [&](State& state) { recognise_10s(state, made(), crowd); })
      ->ArgName("sockets")
      ->Arg(0)
      ->Arg(40000)
      ->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("BM_ServerStart", [&](State& state) { server_start(state, made(), crowd); })
      ->ArgName("sockets")
      ->Arg(0)
      ->Arg(40000)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("BM_ClientMultipartExchange", [&](State& state) {
    client_multipart_exchange(state, made());
  })->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("BM_EncodeWav10s", encode_wav_10s)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("BM_ParseReply", parse_reply)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
