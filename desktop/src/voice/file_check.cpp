#include "voice/file_check.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/sha256_stream.h"

namespace qz::voice {
namespace {

struct FileState {
  long long size = 0;
  long long mtime_ns = 0;
  std::string sha256;
};

std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::filesystem::path, FileState>& cache() {
  static std::map<std::filesystem::path, FileState> files;
  return files;
}

std::optional<FileState> stat_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileState{.size = static_cast<long long>(info.st_size),
                   .mtime_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

}  // namespace

bool file_has_digest(const std::filesystem::path& path, std::string_view sha256) {
  const auto now = stat_file(path);
  if (!now) return false;
  {
    std::lock_guard lock(cache_lock());
    const auto known = cache().find(path);
    if (known != cache().end() && known->second.size == now->size && known->second.mtime_ns == now->mtime_ns) {
      return known->second.sha256 == sha256;
    }
  }
  const auto digest = file_sha256(path);
  if (!digest) return false;
  std::lock_guard lock(cache_lock());
  cache()[path] = FileState{.size = now->size, .mtime_ns = now->mtime_ns, .sha256 = *digest};
  return *digest == sha256;
}

void remember_file_digest(const std::filesystem::path& path, std::string_view sha256) {
  auto now = stat_file(path);
  if (!now) return;
  now->sha256 = sha256;
  std::lock_guard lock(cache_lock());
  cache()[path] = *now;
}

}  // namespace qz::voice
