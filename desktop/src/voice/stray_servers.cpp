/*
 * Finds speech servers left over in this installation's voice folder and ends them, then starts
 * the package check after a delay. Each process has to pass a chain of tests, from its file name
 * to its resolved path and its parent, before it is ended; one that cannot be examined is left
 * alone.
 */
#include "voice/stray_servers.h"

#include "common/stoppable_thread.h"
#include "platform/child_process.h"
#include "platform/process_table.h"
#include "voice/package_check.h"
#include "voice/server_owner.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

// With the folder /a/voice, /a/voice/bin/x is inside, /a/voice2/x differs in a whole component,
// and /a/voice itself has nothing left over and is not inside.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of a folder written with a trailing "/"
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

int reap_stray_servers(VoiceInput& voice) {
  std::error_code ec;
  // Both sides are resolved on disk before they are compared, so a link in either path does not
  // hide a match. This call fails when the folder does not exist, and then nothing is ended.
  const std::filesystem::path folder = std::filesystem::canonical(voice_dir(), ec);
  if (ec) return 0;
  const std::string& program = voice.settings().server_program;
  int ended = 0;
  for (const std::uint32_t pid : platform::process_ids()) {
    if (platform::is_launched_child(pid)) continue;
    const auto process = platform::open_process(pid);
    if (!process) continue;
    const auto executable = process->executable();
    // The plain name test comes first and spares most processes the path resolution below.
    if (!executable || executable->filename() != program) continue;
    const std::filesystem::path real = std::filesystem::weakly_canonical(*executable, ec);
    if (ec || !lies_inside(real, folder)) continue;
    // Another program on this application root runs it.
    if (const auto owner = process->parent(); owner && server_owner_running(*owner)) continue;
    if (process->terminate()) ++ended;
  }
  forget_ended_server_owners();
  return ended;
}

void whisper_reaper(VoiceInput& voice, const std::stop_token& stop, std::function<bool()> chosen_engine_is_cuda) {
  reap_stray_servers(voice);
  if (pause_unless_stopped(stop, voice.settings().reaper_delay)) {
    spawn_package_check(voice, std::move(chosen_engine_is_cuda));
  }
}

}  // namespace qz::voice
