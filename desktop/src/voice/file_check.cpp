#include "voice/file_check.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/sha256_stream.h"
#include "platform/file_info.h"
#include "voice/voice_services.h"

namespace qz::voice {
namespace {

struct FileState {
  platform::FileStamp stamp;
  std::string sha256;
};

struct DigestCache {
  std::mutex lock;
  std::map<std::filesystem::path, FileState> files;
  std::set<std::filesystem::path> hashing;  // by a voice thread for a KeptDigestsOnly look
};

DigestCache& cache() {
  static DigestCache state;
  return state;
}

thread_local bool kept_only = false;

std::optional<std::string> hash_and_keep(const std::filesystem::path& path, const platform::FileStamp& stamp) {
  const auto digest = file_sha256(path);
  if (!digest) return std::nullopt;
  DigestCache& c = cache();
  std::lock_guard lock(c.lock);
  c.files[path] = FileState{.stamp = stamp, .sha256 = *digest};
  return *digest;
}

// Hashes the file on a voice thread unless one does already; the cache lock is held.
void hash_later_locked(DigestCache& c, const std::filesystem::path& path) {
  if (!c.hashing.insert(path).second) return;
  const bool started = voice_services().start("voice-digest", [path](std::stop_token) {
    if (const auto stamp = platform::regular_file_stamp(path)) hash_and_keep(path, *stamp);
    DigestCache& state = cache();
    std::lock_guard lock(state.lock);
    state.hashing.erase(path);
  });
  if (!started) c.hashing.erase(path);
}

}  // namespace

bool file_has_digest(const std::filesystem::path& path, std::string_view sha256) {
  const auto now = platform::regular_file_stamp(path);
  if (!now) return false;
  DigestCache& c = cache();
  {
    std::lock_guard lock(c.lock);
    const auto known = c.files.find(path);
    if (known != c.files.end() && known->second.stamp == *now) return known->second.sha256 == sha256;
    if (kept_only) {
      hash_later_locked(c, path);
      return false;
    }
  }
  const auto digest = hash_and_keep(path, *now);
  return digest && *digest == sha256;
}

void remember_file_digest(const std::filesystem::path& path, std::string_view sha256) {
  const auto now = platform::regular_file_stamp(path);
  if (!now) return;
  DigestCache& c = cache();
  std::lock_guard lock(c.lock);
  c.files[path] = FileState{.stamp = *now, .sha256 = std::string(sha256)};
}

KeptDigestsOnly::KeptDigestsOnly() : outer_(kept_only) { kept_only = true; }

KeptDigestsOnly::~KeptDigestsOnly() { kept_only = outer_; }

}  // namespace qz::voice
