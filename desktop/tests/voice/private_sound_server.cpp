/*
 * Runs a pulseaudio child process whose source is a named pipe, and feeds that pipe with audio at
 * the speed of a live microphone. The constructor lays out the folders and variables, start()
 * launches the server, and ready() has to succeed before clients can count on the default source.
 * RealTimeFeeder comes after that, because its non-blocking open fails while nothing reads the
 * pipe. The pipe source, the feeder and russian_speech must agree on one format: 16 kHz, 16-bit,
 * mono.
 */
#include "private_sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "common/file_bytes.h"

namespace qz::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a program to its end; its exit code (or -1 when it does not end in 60 s).
int run(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env) {
  ChildProcess child({.args = std::move(args), .env = test_environment(env), .stdout_fd = kNullStream,
                      .stderr_fd = kNullStream});
  return child.wait_for(std::chrono::seconds(60)).value_or(-1);
}

}  // namespace

PrivateSoundServer::PrivateSoundServer(const std::filesystem::path& dir, Start when,
                                       const std::filesystem::path& session_home)
    : dir_(dir), fifo_(dir / "speech.fifo"), home_(session_home.empty() ? dir / "home" : session_home) {
  std::filesystem::create_directories(home_);
  // env() sets XDG_RUNTIME_DIR to home_, and PulseAudio looks for pulse/native below it by
  // default, so the socket is also where a client without PULSE_SERVER would look.
  const auto runtime = home_ / "pulse";
  std::filesystem::create_directories(runtime);
  socket_ = runtime / "native";
  std::ofstream(dir / "client.conf") << "autospawn = no\n";
  pulse_env_ = {{"PULSE_RUNTIME_PATH", runtime.string()},
                {"PULSE_STATE_PATH", (dir / "state").string()},
                {"PULSE_SERVER", "unix:" + socket_.string()},
                {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()}};
  if (when == now) start();
}

PrivateSoundServer::~PrivateSoundServer() {
  // A process halted by SIGSTOP does not handle a termination request until it is continued, so
  // this comes before stop().
  thaw();
  server_.stop(std::chrono::seconds(5));
}

void PrivateSoundServer::freeze() {
  // Without a running child there is no valid pid, and kill() with 0 or a negative pid signals
  // whole groups of processes.
  if (server_.running()) kill(server_.pid(), SIGSTOP);
}

void PrivateSoundServer::thaw() {
  if (server_.running()) kill(server_.pid(), SIGCONT);
}

std::vector<std::pair<std::string, std::string>> PrivateSoundServer::env() const {
  auto all = pulse_env_;
  all.emplace_back("HOME", home_.string());
  all.emplace_back("XDG_RUNTIME_DIR", home_.string());
  return all;
}

void PrivateSoundServer::start() {
  const int log_fd = open(log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // -n skips the default startup script, so only the modules named here are loaded, and the idle
  // time of -1 keeps the server up while no client is connected.
  server_ = ChildProcess({.args = {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                                   "--use-pid-file=no", "--log-target=stderr",
                                   "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
                                   "-L", "module-pipe-source source_name=speech file=" + fifo_.string() +
                                             " format=s16le rate=16000 channels=1",
                                   "-L", "module-null-sink"},
                          .env = test_environment(env()),
                          .stdin_fd = kNullStream,
                          .stdout_fd = log_fd,
                          .stderr_fd = log_fd});
  // The child writes to its own copy of the descriptor, so this one is no longer needed.
  close(log_fd);
}

bool PrivateSoundServer::ready() {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (run({"pactl", "info"}, env()) != 0) {
    // Gives up early once the server has ended. The deadline is checked only between runs of
    // pactl, so one slow run can stretch the wait past 30 seconds.
    if (Clock::now() > deadline || !server_.running() || server_.wait_for(std::chrono::milliseconds(0))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return run({"pactl", "set-default-source", "speech"}, env()) == 0;
}

void PrivateSoundServer::export_to_this_process() const {
  // Replaces values already set. setenv is not safe while other threads read the environment, so
  // call this before they start.
  for (const auto& [name, value] : env()) setenv(name.c_str(), value.c_str(), 1);
}

RealTimeFeeder::RealTimeFeeder(const std::filesystem::path& fifo, std::string speech) {
  // 20 ms of sound: 16000 samples a second * 2 bytes * 0.02 s = 640 bytes.
  constexpr std::size_t kPiece = 640;
  speech.append(16000, '\0');
  // Keeps whole pieces only, so a write never runs past the end: 1000 bytes of speech plus the
  // silence make 17000, cut to 16640, or 26 pieces. The silence also keeps the audio from being
  // empty, which the modulo below relies on.
  speech.resize(speech.size() - speech.size() % kPiece);
  round_pieces_ = speech.size() / kPiece;
  fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  thread_ = std::thread([this, audio = std::move(speech)] {
    const auto start = Clock::now();
    for (std::size_t k = 0; !stop_; ++k) {
      // Counted from the fixed start, so delays in single rounds do not add up.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * k));
      const std::size_t at = (k * kPiece) % audio.size();
      // A full pipe gives EAGAIN and the piece still counts, which keeps the position in step with
      // the clock. When the open failed, the first write ends the loop and pieces_ stays 0.
      if (write(fd_, audio.data() + at, kPiece) < 0 && errno != EAGAIN) break;
      pieces_ = k + 1;
    }
  });
}

RealTimeFeeder::~RealTimeFeeder() {
  stop_ = true;
  // The thread uses fd_ until it ends, so the join has to come before the close.
  thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::string russian_speech(const std::filesystem::path& dir) {
  const auto wav = dir / "speech.wav";
  const auto raw = dir / "speech.raw";
  if (run({"espeak-ng", "-v", "ru", "-w", wav.string(), "Проверка микрофона. Штраф за превышение скорости."}, {}) != 0)
    return "";
  if (run({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw.string()},
          {}) != 0)
    return "";
  return read_file_bytes(raw).value_or("");
}

}  // namespace qz::testing
