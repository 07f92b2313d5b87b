/*
 * Starts, reuses and ends one speech-server child process per engine. A request goes through
 * ensure_locked, which keeps a live server or has start_server install the package, launch the
 * child and poll until that child listens on its port. The slot's lock is held through all of
 * this, so callers that must not wait only try the lock. The count of requests in flight is raised
 * under that lock and lowered without it. The time of last use has its own lock and drives the
 * idle unloading.
 */
#include "voice/speech_server.h"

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
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(Clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
  return text;
}

// Three answers: true when the child owns the listening socket, false when another process does,
// nothing when that could not be found out. A lookup given in the settings replaces the
// platform's.
std::optional<bool> listener_is_child(VoiceInput& voice, std::uint16_t port, platform::ChildProcess& child) {
  const auto& lookup = voice.settings().listener_lookup;
  return lookup ? lookup(port, child.pid()) : platform::local_port_listener_is(port, child.pid());
}

Result<std::uint16_t> pick_port(VoiceInput& voice) {
  const auto& pick = voice.settings().pick_port;
  return pick ? pick() : platform::free_local_port();
}

// Starts the engine's server into the slot; the slot's lock is held.
Result<std::uint16_t> start_server(VoiceInput& voice, SpeechServerSlot& s, bool gpu, const std::stop_token& stop) {
  auto package = install_voice_package(voice, gpu, stop);
  if (!package) return package.error();
  // The CUDA server starting beside a usable CPU engine changes nothing the player sees.
  const bool quiet = gpu && voice_package_installed(voice, false);
  if (!quiet) emit_voice_status(voice, "loading", "Загружаю распознавание речи");

  // An unknown processor count is passed on as 0.
  const unsigned threads = whisper_thread_count(gpu, platform::processor_count().value_or(0));
  // The port is chosen before the child exists, which is why the loop below asks whose socket
  // answers and does not take a connection alone as proof.
  auto port = pick_port(voice);
  if (!port) return Error{"whisper.cpp не запустился: " + system_errors_for_player("speech server", port.error().message)};
  const VoiceSettings& settings = voice.settings();
  // Taken before the launch, because reap_stray_servers in another running program spares a server
  // only when its parent counts as a running owner.
  hold_server_owner_lock(voice);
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
    // Tested at the top of each pass, so the limit also ends the wait for a child that runs on but
    // does not get the port.
    if (Clock::now() - started >= settings.start_timeout) {
      voice_log(std::string("server start timeout gpu=") + log_flag(gpu));
      (*child)->terminate();
      return Error{"распознавание не запустилось вовремя"};
    }
    if (!port_taken && platform::local_port_accepts(*port, settings.connect_timeout)) {
      const auto own = listener_is_child(voice, *port, **child);
      if (own && *own) break;
      // A definite "not ours" ends the lookups for this start; an unreadable table leaves this
      // false, so the next pass asks again.
      port_taken = own.has_value();
    }
    // Read after the port test, so a child that ended is reported with its exit code at once and
    // not as a timeout later.
    if (const auto ended = (*child)->exit_text()) {
      voice_log(std::string("server died gpu=") + log_flag(gpu) + " code=" + *ended);
      return Error{"распознавание закрылось сразу, код " + *ended};
    }
    // This is both the pause between two tries and the place where a stop is noticed; the child is
    // not in the slot yet, so it has to be ended here.
    if (!pause_unless_stopped(stop, settings.ready_poll)) {
      voice_log(std::string("server start stopped gpu=") + log_flag(gpu));
      (*child)->terminate();
      return Error{"запуск распознавания остановлен"};
    }
  }
  voice_log(std::string("server up gpu=") + log_flag(gpu) + " in " + seconds_text(Clock::now() - started) + "s");
  // Counts the start as a use; otherwise the idle pass would measure from an older use and could
  // unload the new server before its first request.
  note_server_use(voice);
  // Only a server that has answered on its port reaches the slot. The failed returns above leave
  // the slot empty, and the next call starts afresh.
  s.child = std::move(*child);
  s.port = *port;
  if (!quiet) emit_voice_status(voice, "ready", talk_hotkey_text());
  return *port;
}

// The slot's lock is held. A running server keeps its port, which it took at its start, so only
// a connection is tried; a server with requests in flight is busy, and a connection it is slow to
// take does not end it.
Result<std::uint16_t> ensure_locked(VoiceInput& voice, SpeechServerSlot& s, bool gpu, const std::stop_token& stop) {
  if (s.child) {
    if (!s.child->exit_text() &&
        (s.in_flight.load() > 0 || platform::local_port_accepts(s.port, voice.settings().connect_timeout))) {
      return s.port;
    }
    s.child.reset();  // ends it when it still runs
  }
  return start_server(voice, s, gpu, stop);
}

}  // namespace

Result<std::uint16_t> ensure_whisper_server(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  SpeechServerSlot& s = voice.state().servers.slot(gpu);
  std::lock_guard lock(s.lock);
  return ensure_locked(voice, s, gpu, stop);
}

ServerRequest::ServerRequest(ServerRequest&& other) noexcept : in_flight_(other.in_flight_), port_(other.port_) {
  // Without this both objects would lower the count when they end, and one request would be taken
  // off twice.
  other.in_flight_ = nullptr;
}

ServerRequest::~ServerRequest() {
  // Needs no slot lock since the count is atomic, so a request can finish while another thread
  // holds the slot.
  if (in_flight_) in_flight_->fetch_sub(1);
}

Result<ServerRequest> begin_server_request(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  SpeechServerSlot& s = voice.state().servers.slot(gpu);
  std::lock_guard lock(s.lock);
  auto port = ensure_locked(voice, s, gpu, stop);
  if (!port) return port.error();
  // Raised while the lock is still held: unload_server tests the count under the same lock, so it
  // cannot end the server between the check above and this line.
  s.in_flight.fetch_add(1);
  // The request keeps a pointer to the slot's count and so must not outlive the slot.
  return ServerRequest(s.in_flight, *port);
}

void stop_voice_servers(VoiceInput& voice) {
  for (bool gpu : {false, true}) {
    SpeechServerSlot& s = voice.state().servers.slot(gpu);
    std::unique_lock lock(s.lock, std::try_to_lock);
    if (!lock) continue;
    // Requests in flight are not looked at here, unlike in unload_server.
    s.child.reset();
  }
}

bool unload_server(VoiceInput& voice, bool gpu) {
  SpeechServerSlot& s = voice.state().servers.slot(gpu);
  std::unique_lock lock(s.lock, std::try_to_lock);
  // The lock is tested first, so the child is read only when the slot is ours. A child that has
  // already exited by itself still fills the slot and counts as ended here.
  if (!lock || !s.child || s.in_flight.load() > 0) return false;
  s.child.reset();
  return true;
}

void stop_server_waiting(VoiceInput& voice, bool gpu) {
  SpeechServerSlot& s = voice.state().servers.slot(gpu);
  // Waits through a start in progress, which may last as long as a package download and the start
  // limit together.
  std::lock_guard lock(s.lock);
  s.child.reset();
}

bool server_running(VoiceInput& voice, bool gpu) {
  SpeechServerSlot& s = voice.state().servers.slot(gpu);
  std::unique_lock lock(s.lock, std::try_to_lock);
  if (!lock) return true;
  return s.child && !s.child->exit_text();
}

void note_server_use(VoiceInput& voice) {
  SpeechServers& servers = voice.state().servers;
  std::lock_guard lock(servers.last_use_lock);
  servers.last_use = Clock::now();
}

void whisper_idle_pass(VoiceInput& voice) {
  // Copied out so that the last-use lock is released before a slot is taken. start_server takes
  // the two in the other order through note_server_use, and holding both here could deadlock.
  std::optional<Clock::time_point> last;
  {
    SpeechServers& servers = voice.state().servers;
    std::lock_guard lock(servers.last_use_lock);
    last = servers.last_use;
  }
  // Nothing is unloaded before the first use, and a time exactly at the limit still keeps the
  // servers: with 600 s, unloading begins just after 600.
  if (!last || Clock::now() - *last <= voice.settings().idle_limit) return;
  {
    std::lock_guard lock(voice.state().session.lock);
    // A recording under way will want its server soon. The session lock ends with this block,
    // before the slots are tried, which keeps the lock order.
    if (voice.state().session.stop_tx) return;
  }
  for (bool gpu : {false, true}) {
    if (unload_server(voice, gpu)) voice_log(std::string("idle unload gpu=") + log_flag(gpu));
  }
}

void whisper_idle_watchdog(VoiceInput& voice, const std::stop_token& stop) {
  while (pause_unless_stopped(stop, voice.settings().watchdog_period)) whisper_idle_pass(voice);
}

}  // namespace qz::voice
