#pragma once
// What a careless local program can leave where the program keeps a log or a setting: the table
// of cases for the files of the application root.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qz::testing {

enum class PlacedKind {
  regular,         // 0644, the test's own
  read_only,       // 0444, the test's own
  link_to_file,    // a link to a 0640 file beside the folder
  link_to_device,  // a link to /dev/null
  foreign_owner,   // 0644, the test's own, met by a program run as another user (other_user.h)
};

std::vector<PlacedKind> placed_kinds();
const char* placed_kind_name(PlacedKind kind);

// What stands at a path and what it leads to, to tell afterwards whether either changed.
struct FileShape {
  bool link = false;
  std::filesystem::path link_target;  // as the link holds it
  mode_t mode = 0;                    // of what it leads to: type and permission bits
  std::optional<std::string> content; // of a regular file it leads to
  bool operator==(const FileShape&) const = default;
};
FileShape file_shape(const std::filesystem::path& path);
void PrintTo(const FileShape& shape, std::ostream* out);  // for test messages

struct PlacedFile {
  PlacedKind kind;
  std::filesystem::path path;    // where the program looks
  std::filesystem::path target;  // what a link there leads to; `path` itself otherwise
};

// Puts a file of that kind at `path` holding `content` (a link's target holding it, /dev/null
// aside); a link's target lies in `aside`, outside the program's folders.
PlacedFile place_file(PlacedKind kind, const std::filesystem::path& path, const std::filesystem::path& aside,
                      std::string_view content);

}  // namespace qz::testing
