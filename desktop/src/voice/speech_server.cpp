#include "voice/speech_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "common/player_error.h"
#include "common/stoppable_thread.h"
#include "platform/child_process.h"
#include "platform/local_tcp.h"
#include "platform/system_info.h"
#include "voice/server_command.h"
#include "voice/server_owner.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_session.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

struct SpeechServerSlot {
  std::mutex lock;
  std::unique_ptr<platform::ChildProcess> child;
  std::uint16_t port = 0;
  std::atomic<int> in_flight{0};  // requests between begin_server_request and their end
};

SpeechServerSlot& slot(bool gpu) {
  static std::array<SpeechServerSlot, 2> slots;
  return slots[gpu ? 1 : 0];
}

std::mutex& last_use_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<Clock::time_point>& last_server_use() {
  static std::optional<Clock::time_point> instant;
  return instant;
}

std::string seconds_text(Clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
  return text;
}

std::optional<bool> listener_is_child(std::uint16_t port, platform::ChildProcess& child) {
  const auto& lookup = voice_settings().listener_lookup;
  return lookup ? lookup(port, child.pid()) : platform::local_port_listener_is(port, child.pid());
}

Result<std::uint16_t> pick_port() {
  const auto& pick = voice_settings().pick_port;
  return pick ? pick() : platform::free_local_port();
}

// Starts the engine's server into the slot; the slot's lock is held.
Result<std::uint16_t> start_server(SpeechServerSlot& s, bool gpu, const std::stop_token& stop) {
  auto package = install_voice_package(gpu, stop);
  if (!package) return package.error();
  // The CUDA server starting beside a usable CPU engine changes nothing the player sees.
  const bool quiet = gpu && voice_package_installed(false);
  if (!quiet) emit_voice_status("loading", "Загружаю распознавание речи");

  const unsigned threads = whisper_thread_count(gpu, platform::processor_count().value_or(0));
  auto port = pick_port();
  if (!port) return Error{"whisper.cpp не запустился: " + system_errors_for_player("speech server", port.error().message)};
  const VoiceSettings& settings = voice_settings();
  hold_server_owner_lock();
  auto child = platform::launch_child({
      .program = package->server,
      .args = whisper_server_args(*package, *port, threads),
      .working_dir = package->speech_model.parent_path(),
      .library_dir = package->server.parent_path(),
      .output_log = voice_dir() / (gpu ? "server-cuda.log" : "server-cpu.log"),
      .environment = settings.server_environment,
  });
  if (!child) return Error{"whisper.cpp не запустился: " + system_errors_for_player("speech server", child.error().message)};

  const auto started = Clock::now();
  voice_log(std::string("server start gpu=") + log_flag(gpu));
  // Whose socket listens on the port is looked up once, at the first answer (again only when the
  // tables could not be read): another program listening there keeps the server from it, and the
  // server then ends or times out.
  bool port_taken = false;
  for (;;) {
    if (Clock::now() - started >= settings.start_timeout) {
      voice_log(std::string("server start timeout gpu=") + log_flag(gpu));
      (*child)->terminate();
      return Error{"распознавание не запустилось вовремя"};
    }
    if (!port_taken && platform::local_port_accepts(*port, settings.connect_timeout)) {
      const auto own = listener_is_child(*port, **child);
      if (own && *own) break;
      port_taken = own.has_value();
    }
    if (const auto ended = (*child)->exit_text()) {
      voice_log(std::string("server died gpu=") + log_flag(gpu) + " code=" + *ended);
      return Error{"распознавание закрылось сразу, код " + *ended};
    }
    if (!pause_unless_stopped(stop, settings.ready_poll)) {
      voice_log(std::string("server start stopped gpu=") + log_flag(gpu));
      (*child)->terminate();
      return Error{"запуск распознавания остановлен"};
    }
  }
  voice_log(std::string("server up gpu=") + log_flag(gpu) + " in " + seconds_text(Clock::now() - started) + "s");
  note_server_use();
  s.child = std::move(*child);
  s.port = *port;
  if (!quiet) emit_voice_status("ready", talk_hotkey_text());
  return *port;
}

// The slot's lock is held. A running server keeps its port, which it took at its start, so only
// a connection is tried; a server with requests in flight is busy, and a connection it is slow to
// take does not end it.
Result<std::uint16_t> ensure_locked(SpeechServerSlot& s, bool gpu, const std::stop_token& stop) {
  if (s.child) {
    if (!s.child->exit_text() &&
        (s.in_flight.load() > 0 || platform::local_port_accepts(s.port, voice_settings().connect_timeout))) {
      return s.port;
    }
    s.child.reset();  // ends it when it still runs
  }
  return start_server(s, gpu, stop);
}

}  // namespace

Result<std::uint16_t> ensure_whisper_server(bool gpu, const std::stop_token& stop) {
  SpeechServerSlot& s = slot(gpu);
  std::lock_guard lock(s.lock);
  return ensure_locked(s, gpu, stop);
}

ServerRequest::ServerRequest(ServerRequest&& other) noexcept
    : gpu_(other.gpu_), port_(other.port_), counted_(other.counted_) {
  other.counted_ = false;
}

ServerRequest::~ServerRequest() {
  if (counted_) slot(gpu_).in_flight.fetch_sub(1);
}

Result<ServerRequest> begin_server_request(bool gpu, const std::stop_token& stop) {
  SpeechServerSlot& s = slot(gpu);
  std::lock_guard lock(s.lock);
  auto port = ensure_locked(s, gpu, stop);
  if (!port) return port.error();
  s.in_flight.fetch_add(1);
  return ServerRequest(gpu, *port);
}

void stop_voice_servers() {
  for (bool gpu : {false, true}) {
    SpeechServerSlot& s = slot(gpu);
    std::unique_lock lock(s.lock, std::try_to_lock);
    if (!lock) continue;
    s.child.reset();
  }
}

bool unload_server(bool gpu) {
  SpeechServerSlot& s = slot(gpu);
  std::unique_lock lock(s.lock, std::try_to_lock);
  if (!lock || !s.child || s.in_flight.load() > 0) return false;
  s.child.reset();
  return true;
}

void stop_server_waiting(bool gpu) {
  SpeechServerSlot& s = slot(gpu);
  std::lock_guard lock(s.lock);
  s.child.reset();
}

bool server_running(bool gpu) {
  SpeechServerSlot& s = slot(gpu);
  std::unique_lock lock(s.lock, std::try_to_lock);
  if (!lock) return true;
  return s.child && !s.child->exit_text();
}

void note_server_use() {
  std::lock_guard lock(last_use_lock());
  last_server_use() = Clock::now();
}

void whisper_idle_pass() {
  std::optional<Clock::time_point> last;
  {
    std::lock_guard lock(last_use_lock());
    last = last_server_use();
  }
  if (!last || Clock::now() - *last <= voice_settings().idle_limit) return;
  {
    std::lock_guard lock(voice_session_lock());
    if (voice_session().stop_tx) return;
  }
  for (bool gpu : {false, true}) {
    if (unload_server(gpu)) voice_log(std::string("idle unload gpu=") + log_flag(gpu));
  }
}

void whisper_idle_watchdog(const std::stop_token& stop) {
  while (pause_unless_stopped(stop, voice_settings().watchdog_period)) whisper_idle_pass();
}

}  // namespace qz::voice
