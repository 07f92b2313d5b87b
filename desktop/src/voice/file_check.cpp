/*
 * Answers whether a file has a given SHA-256 by keeping, per path, the last digest with the file
 * stamp it belongs to. While the stamp is unchanged the kept digest decides; otherwise the file is
 * hashed on the calling thread or handed to a voice thread. One lock guards the digests and the
 * set of paths being hashed, and it is not held while a file is read.
 */
#include "voice/file_check.h"

#include <mutex>
#include <optional>
#include <string>

#include "common/sha256_stream.h"
#include "platform/file_info.h"
#include "voice/voice_input.h"

namespace qz::voice {
namespace {

std::optional<std::string> hash_and_keep(VoiceInput& voice, const std::filesystem::path& path,
                                         const platform::FileStamp& stamp) {
  // The caller took the stamp before this read, so a file rewritten meanwhile shows another stamp
  // at the next look and is hashed again.
  const auto digest = file_sha256(path);
  if (!digest) return std::nullopt;
  DigestCache& c = voice.state().digests;
  std::lock_guard lock(c.lock);
  c.files[path] = DigestCache::FileState{.stamp = stamp, .sha256 = *digest};
  return *digest;
}

// Hashes the file on a voice thread unless one does already; the cache lock is held.
void hash_later_locked(VoiceInput& voice, DigestCache& c, const std::filesystem::path& path) {
  // Looks repeated while the hash runs find the path in the set and start no second thread.
  if (!c.hashing.insert(path).second) return;
  const bool started = voice.services().start("voice-digest", [&voice, path](std::stop_token) {
    if (const auto stamp = platform::regular_file_stamp(path)) hash_and_keep(voice, path, *stamp);
    DigestCache& state = voice.state().digests;
    std::lock_guard lock(state.lock);
    // Erased even when the file was gone or unreadable, so a later look can try again.
    state.hashing.erase(path);
  });
  if (!started) c.hashing.erase(path);
}

}  // namespace

bool file_has_digest(VoiceInput& voice, const std::filesystem::path& path, std::string_view sha256, DigestLook look) {
  const auto now = platform::regular_file_stamp(path);
  if (!now) return false;
  DigestCache& c = voice.state().digests;
  {
    std::lock_guard lock(c.lock);
    const auto known = c.files.find(path);
    // The real digest is kept, not a yes or no, so one entry answers for whichever `sha256` is
    // asked.
    if (known != c.files.end() && known->second.stamp == *now) return known->second.sha256 == sha256;
    if (look == DigestLook::kept_only) {
      hash_later_locked(voice, c, path);
      return false;
    }
  }
  const auto digest = hash_and_keep(voice, path, *now);
  return digest && *digest == sha256;
}

void remember_file_digest(DigestCache& c, const std::filesystem::path& path, std::string_view sha256) {
  const auto now = platform::regular_file_stamp(path);
  if (!now) return;
  std::lock_guard lock(c.lock);
  c.files[path] = DigestCache::FileState{.stamp = *now, .sha256 = std::string(sha256)};
}

}  // namespace qz::voice
