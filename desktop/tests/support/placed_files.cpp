/*
 * Places files of each kind and records what stands at a path, so that a test can compare shapes
 * taken before and after the program ran. place_file clears the path, then writes a file or links
 * to a target there. file_shape looks at the link itself first and then at what it leads to.
 */
#include "support/placed_files.h"

#include <sys/stat.h>

#include <stdexcept>

#include "support/file_text.h"
#include "support/running_server.h"

namespace qz::testing {

std::vector<PlacedKind> placed_kinds() {
  return {PlacedKind::regular, PlacedKind::read_only, PlacedKind::link_to_file, PlacedKind::link_to_device,
          PlacedKind::foreign_owner};
}

const char* placed_kind_name(PlacedKind kind) {
  switch (kind) {
    case PlacedKind::regular: return "regular";
    case PlacedKind::read_only: return "0444";
    case PlacedKind::link_to_file: return "link to a file";
    case PlacedKind::link_to_device: return "link to /dev/null";
    case PlacedKind::foreign_owner: return "foreign owner";
  }
  return "?";
}

FileShape file_shape(const std::filesystem::path& path) {
  FileShape shape;
  std::error_code ec;
  shape.link = std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
  if (shape.link) shape.link_target = std::filesystem::read_symlink(path, ec);
  struct stat info {};
  // stat follows the link; when it leads nowhere, the mode stays 0 and the content unset.
  if (::stat(path.c_str(), &info) == 0) {
    shape.mode = info.st_mode;
    // Only regular files are read, so /dev/null has a mode but no content.
    if (S_ISREG(info.st_mode)) shape.content = read_text(path);
  }
  return shape;
}

// A 0644 file prints as "mode 0100644", the type bits included.
void PrintTo(const FileShape& shape, std::ostream* out) {
  *out << (shape.link ? "link to " + shape.link_target.string() + ", " : std::string()) << "mode 0" << std::oct
       << shape.mode << std::dec << ", " << (shape.content ? "\"" + *shape.content + "\"" : std::string("no content"));
}

PlacedFile place_file(PlacedKind kind, const std::filesystem::path& path, const std::filesystem::path& aside,
                      std::string_view content) {
  namespace fs = std::filesystem;
  fs::create_directories(path.parent_path());
  // Removes a link itself and not its target; left in place, it would send the write below into
  // the old target.
  fs::remove(path);
  PlacedFile placed{kind, path, path};
  const auto give_mode = [](const fs::path& file, fs::perms mode) { fs::permissions(file, mode, fs::perm_options::replace); };
  switch (kind) {
    case PlacedKind::regular:
    case PlacedKind::foreign_owner:
      write_file(path, content);
      give_mode(path, fs::perms(0644));
      break;
    case PlacedKind::read_only:
      write_file(path, content);
      // The mode comes after the write, as a 0444 file could not be opened for writing without
      // root.
      give_mode(path, fs::perms(0444));
      break;
    case PlacedKind::link_to_file:
      placed.target = aside / ("target of " + path.filename().string());
      write_file(placed.target, content);
      give_mode(placed.target, fs::perms(0640));
      fs::create_symlink(placed.target, path);
      break;
    case PlacedKind::link_to_device:
      placed.target = "/dev/null";
      fs::create_symlink(placed.target, path);
      break;
  }
  return placed;
}

}  // namespace qz::testing
