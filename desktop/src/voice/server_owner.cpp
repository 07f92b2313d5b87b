/*
 * Marks a running process as an owner of speech servers by a held lock on a file named after its
 * process id. The held lock is the sign, not the file, so files left behind by ended processes can
 * be told apart and removed.
 */
#include "voice/server_owner.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/file_lock.h"
#include "platform/system_info.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"

namespace qz::voice {
namespace {

std::filesystem::path owners_dir() { return voice_dir() / "instances"; }

}  // namespace

std::filesystem::path server_owner_lock(std::uint32_t pid) { return owners_dir() / (std::to_string(pid) + ".lock"); }

void hold_server_owner_lock(VoiceInput& voice) {
  ServerOwnerLock& owner = voice.state().owner_lock;
  std::lock_guard guard(owner.lock);
  const std::filesystem::path file = server_owner_lock(platform::current_process_id());
  // If the voice folder has changed, the paths differ and a new lock is taken; the old one is
  // replaced only once that succeeds.
  if (owner.held && owner.held->file() == file) return;
  std::error_code ec;
  std::filesystem::create_directories(owners_dir(), ec);
  auto taken = platform::FileLock::take(file);
  if (!taken) {
    voice_log("owner lock: " + taken.error().message);
    return;
  }
  owner.held = std::move(*taken);
}

bool server_owner_running(std::uint32_t pid) { return platform::file_lock_held(server_owner_lock(pid)); }

void forget_ended_server_owners() {
  std::error_code ec;
  // A missing folder sets the error and skips the loop; a failed removal has its own error code
  // and does not end the walk.
  for (std::filesystem::directory_iterator it(owners_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".lock" || platform::file_lock_held(it->path())) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
  }
}

}  // namespace qz::voice
