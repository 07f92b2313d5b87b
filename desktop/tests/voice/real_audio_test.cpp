// The microphone test through the platform's real audio host: a private sound server of its own
// runtime folder whose default source is a pipe fed, at the pace of real time, with Russian
// speech made by a speech synthesiser; the fake speech server answers its text only when the
// recording it gets has sound. Without any capture device the test reports no microphone, until
// a sound server starts.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "capture_runner.h"
#include "support/child_process.h"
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

// A private sound server with a pipe source named speech as its default source; stopped with
// the object.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::filesystem::path& dir) : dir_(dir), fifo_(dir / "speech.fifo") {
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "home");
    env_ = {{"HOME", (dir / "home").string()},
            {"XDG_RUNTIME_DIR", (dir / "run").string()},
            {"PULSE_RUNTIME_PATH", (dir / "run" / "pulse").string()},
            {"PULSE_STATE_PATH", (dir / "state").string()},
            {"PULSE_SERVER", "unix:" + (dir / "run" / "native").string()}};
    const int log = open((dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    server_ = ChildProcess({.args = {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "--log-target=stderr",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "run" / "native").string(),
                                     "-L", "module-pipe-source source_name=speech file=" + fifo_.string() +
                                               " format=s16le rate=16000 channels=1",
                                     "-L", "module-null-sink"},
                            .env = test_environment(env_),
                            .stdin_fd = kNullStream,
                            .stdout_fd = log,
                            .stderr_fd = log});
    close(log);
  }
  ~PrivateSoundServer() { server_.stop(std::chrono::seconds(5)); }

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
    fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    thread_ = std::thread([this, audio = std::move(speech)] {
      constexpr std::size_t kPiece = 640;
      const auto start = Clock::now();
      for (std::size_t k = 0; !stop_; ++k) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * k));
        const std::size_t at = (k * kPiece) % (audio.size() - audio.size() % kPiece);
        if (write(fd_, audio.data() + at, kPiece) < 0 && errno != EAGAIN) break;
      }
    });
  }
  ~RealTimeFeeder() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool open_ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RealAudioTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    settings_.capture_start_wait = std::chrono::seconds(20);
    apply_settings();
    install_fake_package(false);
    script_fake_server({{"answers", {{{"text_when_sound", kHeard}}}}});
    context_.http = *net::HttpClient::create(std::chrono::seconds(30));
    context_.law_data_dir = root_ / "law";
    unsetenv("QZ_REMOTE");
  }

  // Russian speech as raw 16 kHz 16-bit mono samples.
  std::string russian_speech() {
    const auto wav = root_ / "speech.wav";
    const auto raw = root_ / "speech.raw";
    EXPECT_EQ(run({"espeak-ng", "-v", "ru", "-w", wav.string(), "Проверка микрофона. Штраф за превышение скорости."}, {}), 0);
    EXPECT_EQ(run({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                   raw.string()},
                  {}),
              0);
    return read_text(raw);
  }

  voice::RecognitionContext context_;
};

TEST_F(RealAudioTest, SpeechThroughAPrivateSoundServerIsHeard) {
  const std::string speech = russian_speech();
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  PrivateSoundServer server(root_ / "sound");
  ASSERT_TRUE(server.ready()) << read_text(root_ / "sound" / "server.log");
  server.export_to_this_process();
  RealTimeFeeder feeder(server.fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());

  // A push-to-talk recording on the same device runs through the whole test, and the list is
  // read while its stream is open.
  RunningCapture talk;
  const auto talk_start = talk.report();
  ASSERT_TRUE(talk_start && talk_start->started()) << talk_start->failure.value_or("");
  const auto list = voice::list_microphones();
  EXPECT_FALSE(list.names.empty());
  EXPECT_NE(std::find(list.names.begin(), list.names.end(), list.default_name), list.names.end()) << list.default_name;

  const json reply = voice::mic_test_task(context_);
  const auto talk_samples = talk.finish();
  ASSERT_TRUE(talk_samples);
  EXPECT_GT(*std::max_element(talk_samples->begin(), talk_samples->end()), 0.003f);
  ASSERT_TRUE(reply.contains("peak")) << reply.dump();
  EXPECT_GT(reply["peak"].get<double>(), 0.003) << reply.dump();
  EXPECT_EQ(reply.value("text", "(none)"), kHeard) << reply.dump();
  const auto forms = fake_events("form");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_GT(forms[0]["parts"][0]["peak"].get<double>(), 0.05);
}

TEST_F(RealAudioTest, WithoutAnyCaptureDeviceThereIsNoMicrophone) {
  // No sound card, and a sound server that cannot be reached nor started on demand.
  write_text(root_ / "client.conf", "autospawn = no\n");
  setenv("PULSE_CLIENTCONFIG", (root_ / "client.conf").c_str(), 1);
  setenv("PULSE_SERVER", "unix:/nonexistent", 1);
  const json reply = voice::mic_test_task(context_);
  const auto list = voice::list_microphones();
  EXPECT_EQ(reply, (json{{"error", "микрофон недоступен: нет микрофона"}}));
  EXPECT_TRUE(list.names.empty());
  EXPECT_EQ(list.default_name, "");

  // A sound server that starts later shows in a later list: the library looks at the devices
  // afresh.
  PrivateSoundServer server(root_ / "sound");
  ASSERT_TRUE(server.ready()) << read_text(root_ / "sound" / "server.log");
  server.export_to_this_process();
  EXPECT_TRUE(eventually([] { return !voice::list_microphones().names.empty(); }));
}

}  // namespace
}  // namespace qz::testing
