// The platform's real audio host against a private sound server of its own runtime folder whose
// default source is a pipe fed, at the pace of real time, with Russian speech made by a speech
// synthesiser: the program's microphone test, where the fake speech server answers its text
// only when the recording it gets has sound, and two captures of the same device at once.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "capture_runner.h"
#include "support/child_process.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/mic_test.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kHeard = "проверка микрофона";

// Runs a program to its end; its exit code (or a failure when it does not end in 60 s).
int run(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env, int out = kNullStream) {
  ChildProcess child({.args = std::move(args), .env = test_environment(env), .stdout_fd = out, .stderr_fd = kNullStream});
  const auto code = child.wait_for(std::chrono::seconds(60));
  return code.value_or(-1);
}

// A private sound server with a pipe source named speech as its default source, started at once
// or by start(); stopped with the object.
class PrivateSoundServer {
 public:
  enum Start { now, later };

  explicit PrivateSoundServer(const std::filesystem::path& dir, Start when = now) : dir_(dir), fifo_(dir / "speech.fifo") {
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "home");
    env_ = {{"HOME", (dir / "home").string()},
            {"XDG_RUNTIME_DIR", (dir / "run").string()},
            {"PULSE_RUNTIME_PATH", (dir / "run" / "pulse").string()},
            {"PULSE_STATE_PATH", (dir / "state").string()},
            {"PULSE_SERVER", "unix:" + (dir / "run" / "native").string()}};
    if (when == now) start();
  }
  ~PrivateSoundServer() { server_.stop(std::chrono::seconds(5)); }

  void start() {
    const int log = open((dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    server_ = ChildProcess({.args = {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "--log-target=stderr",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "run" / "native").string(),
                                     "-L", "module-pipe-source source_name=speech file=" + fifo_.string() +
                                               " format=s16le rate=16000 channels=1",
                                     "-L", "module-null-sink"},
                            .env = test_environment(env_),
                            .stdin_fd = kNullStream,
                            .stdout_fd = log,
                            .stderr_fd = log});
    close(log);
  }

  // Waits until the server answers and makes the pipe its default source.
  bool ready() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (run({"pactl", "info"}, env_) != 0) {
      if (Clock::now() > deadline || !server_.running() || server_.wait_for(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return run({"pactl", "set-default-source", "speech"}, env_) == 0;
  }

  // Puts the server's variables into this process, so that the audio library finds it.
  void export_to_this_process() const {
    for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
  }

  const std::filesystem::path& fifo() const { return fifo_; }
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path fifo_;
  std::vector<std::pair<std::string, std::string>> env_;
  ChildProcess server_;
};

// Writes 16 kHz 16-bit mono audio into the pipe in 20 ms pieces at the pace of real time, the
// speech and then half a second of silence over and over, until destroyed. Pieces the pipe has
// no room for are dropped, as a microphone would lose them.
class RealTimeFeeder {
 public:
  RealTimeFeeder(const std::filesystem::path& fifo, std::string speech) {
    speech.append(16000, '\0');
    round_pieces_ = speech.size() / 640;
    fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    thread_ = std::thread([this, audio = std::move(speech)] {
      constexpr std::size_t kPiece = 640;
      const auto start = Clock::now();
      for (std::size_t k = 0; !stop_; ++k) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * k));
        const std::size_t at = (k * kPiece) % (audio.size() - audio.size() % kPiece);
        if (write(fd_, audio.data() + at, kPiece) < 0 && errno != EAGAIN) break;
        pieces_ = k + 1;
      }
    });
  }
  ~RealTimeFeeder() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool open_ok() const { return fd_ >= 0; }
  // The 20 ms pieces offered so far, and how many make one round of speech and silence.
  std::size_t pieces() const { return pieces_; }
  std::size_t round_pieces() const { return round_pieces_; }

 private:
  int fd_ = -1;
  std::size_t round_pieces_ = 0;
  std::atomic<std::size_t> pieces_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Russian speech as raw 16 kHz 16-bit mono samples, made in `dir`.
std::string russian_speech(const std::filesystem::path& dir) {
  const auto wav = dir / "speech.wav";
  const auto raw = dir / "speech.raw";
  EXPECT_EQ(run({"espeak-ng", "-v", "ru", "-w", wav.string(), "Проверка микрофона. Штраф за превышение скорости."}, {}), 0);
  EXPECT_EQ(run({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                 raw.string()},
                {}),
            0);
  return read_text(raw);
}

std::vector<json> logged_forms(const std::filesystem::path& log) {
  std::vector<json> forms;
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    const auto event = json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "form") forms.push_back(event);
  }
  return forms;
}

TEST(RealAudio, TheProgramsMicrophoneTestHearsSpeechOnceASoundServerRuns) {
  TempDir dir;
  const std::string speech = russian_speech(dir.path());
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  PrivateSoundServer server(dir.path() / "sound", PrivateSoundServer::later);

  write_text(dir.path() / "client.conf", "autospawn = no\n");
  write_text(dir.path() / "voice.json", json{{"fake_server", QZ_FAKE_WHISPER_SERVER},
                                             {"packages", {"cpu"}},
                                             {"system_audio", true},
                                             {"capture_start_wait_ms", 20000}}
                                            .dump());
  write_text(dir.path() / "script.json",
             json{{"log", (dir.path() / "fake.jsonl").string()}, {"answers", {{{"text_when_sound", kHeard}}}}}.dump());
  std::filesystem::create_directories(dir.path() / "law");
  write_text(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  auto env = server.env();
  env.insert(env.end(), {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                         {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()},
                         {"PULSE_CLIENTCONFIG", (dir.path() / "client.conf").string()}});
  RunningServer program({.law_data_dir = dir.path() / "law", .app_root = dir.path() / "root", .env = env,
                         .program = test_program_path()});
  const auto post_test = [&] { return json::parse(http_request(program.port(), "POST", "/ui/voice/test").body, nullptr, false); };
  const auto mics = [&] { return json::parse(http_request(program.port(), "GET", "/ui/voice/mics").body, nullptr, false); };

  // No sound card and the sound server not running yet.
  EXPECT_EQ(post_test(), (json{{"error", "микрофон недоступен: нет микрофона"}}));
  EXPECT_EQ(mics(), (json{{"current", ""}, {"default", ""}, {"list", json::array()}}));

  server.start();
  ASSERT_TRUE(server.ready()) << read_text(dir.path() / "sound" / "server.log");
  RealTimeFeeder feeder(server.fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());
  json list;
  ASSERT_TRUE(eventually([&] { return !(list = mics())["list"].empty(); }));
  EXPECT_TRUE(list["default"].is_string() && !list["default"].get<std::string>().empty()) << list.dump();

  const json reply = post_test();
  ASSERT_TRUE(reply.contains("peak")) << reply.dump();
  EXPECT_GT(reply["peak"].get<double>(), 0.003) << reply.dump();
  EXPECT_EQ(reply.value("text", "(none)"), kHeard) << reply.dump();
  EXPECT_TRUE(reply["sec"].is_number()) << reply.dump();
  const auto forms = logged_forms(dir.path() / "fake.jsonl");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_GT(forms[0]["parts"][0]["peak"].get<double>(), 0.05);
}

TEST(RealAudio, TwoCapturesOfTheSameDeviceRecordAtOnce) {
  TempDir dir;
  const std::string speech = russian_speech(dir.path());
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  PrivateSoundServer server(dir.path() / "sound");
  ASSERT_TRUE(server.ready()) << read_text(dir.path() / "sound" / "server.log");
  server.export_to_this_process();
  setenv("QZ_APP_ROOT", (dir.path() / "root").c_str(), 1);
  RealTimeFeeder feeder(server.fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());

  RunningCapture talk;
  const auto talk_start = talk.report();
  ASSERT_TRUE(talk_start && talk_start->started()) << talk_start->failure.value_or("");
  // The list is read while a stream is open, then a second stream of the default device opens.
  const auto list = voice::list_microphones();
  EXPECT_NE(std::find(list.names.begin(), list.names.end(), list.default_name), list.names.end()) << list.default_name;
  RunningCapture test;
  const auto test_start = test.report();
  ASSERT_TRUE(test_start && test_start->started()) << test_start->failure.value_or("");
  const auto loudest = [](const std::vector<float>& samples) {
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return peak;
  };
  // Both have heard the speech once a whole round has been offered since both record.
  const std::size_t from = feeder.pieces();
  ASSERT_TRUE(eventually([&] { return feeder.pieces() >= from + feeder.round_pieces(); }));
  const auto test_samples = test.finish();
  const auto talk_samples = talk.finish();
  ASSERT_TRUE(test_samples && talk_samples);
  EXPECT_GT(loudest(*test_samples), 0.003f);
  EXPECT_GT(loudest(*talk_samples), 0.003f);
}

}  // namespace
}  // namespace qz::testing
