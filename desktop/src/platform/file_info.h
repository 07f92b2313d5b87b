#pragma once
// What the system says about a file without reading it, one backend per platform.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qz::platform {

// A regular file's size and modification time (nanoseconds since the epoch): a file whose stamp is
// unchanged is taken to hold the same bytes.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed); nothing when there is none.
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path);

// Whether this process may write the file that is at `path` (links followed), as the system
// judges it for this user: the owner, the groups and any access rules, whatever the mode bits
// alone would say.
bool may_write_file(const std::filesystem::path& path);

}  // namespace qz::platform
