/*
 * Puts a downloaded package in the program's place and starts the program again. The signature is
 * checked first, then the archive is unpacked into a new folder inside the program's own folder,
 * and the files are renamed from there to their places. Unpacking finishes before the first
 * rename, so a package refused while unpacking has replaced nothing. The restart uses a command
 * recorded earlier, because the path of the running process is no longer a reliable guide after
 * the swap.
 */
#include "update/update_install.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/program_restart.h"
#include "platform/system_info.h"
#include "platform/unique_folder.h"
#include "update/updater.h"

namespace qz::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kArchiveReadBytes = 64 * 1024;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A member name that stays inside the folder: relative, without a ".." part.
bool inside_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const fs::path path(name);
  if (path.is_absolute()) return false;
  // Compares whole path parts, so "a/../b" is refused while a file called "..notes" passes.
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool is_folder_itself(std::string_view name) { return name == "." || name == "./"; }

// Copies the data of the current member from the reader to the writer.
bool copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int read = archive_read_data_block(in, &block, &size, &offset);
    // The end of this member's data is the sole success; a warning from the library counts as
    // failure too.
    if (read == ARCHIVE_EOF) return true;
    if (read != ARCHIVE_OK) return false;
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return false;
  }
}

// Unpacks a gzip tar archive file into the fresh folder `dir`. Only files and folders
// whose names stay inside it are taken (hard links to other members count as files); a link,
// a device or a name leading out refuses the whole package. Owners are not restored, the
// folder itself keeps its own permissions.
Status unpack(const fs::path& package, const fs::path& dir) {
  const Error failed{"package: not unpacked"};
  ArchiveReader in(archive_read_new(), archive_read_free);
  ArchiveWriter out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return failed;
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.get(), package.c_str(), kArchiveReadBytes) != ARCHIVE_OK) return failed;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    // The library also reads a tar without compression, so the filter is checked for each member
    // to insist on gzip. Results below ARCHIVE_WARN are hard failures; a mere warning on a header
    // is let through.
    if (next < ARCHIVE_WARN || archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP) return failed;
    const char* name = archive_entry_pathname(entry);
    if (!inside_name(name)) return Error{"package: a name leads out of the folder"};
    // An entry for the root would otherwise apply its recorded attributes to the unpack folder.
    if (is_folder_itself(name)) continue;
    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    // A hard link entry need not carry a regular file's type, so the type tests apply to the other
    // entries and the link's target is checked below.
    if (hardlink == nullptr && type == AE_IFLNK) return Error{"package: holds a link"};
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR) return Error{"package: holds a special file"};
    if (hardlink != nullptr) {
      if (!inside_name(hardlink)) return Error{"package: a name leads out of the folder"};
      // The target is named relative to the archive, but the disk writer resolves it against the
      // working directory, so it needs the same prefix as the member name.
      archive_entry_copy_hardlink(entry, (dir / hardlink).c_str());
    }
    archive_entry_copy_pathname(entry, (dir / name).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK || !copy_data(in.get(), out.get()) ||
        archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return failed;
    }
  }
  // Closed by hand because the deleter would drop the result, and the writer leaves some work,
  // such as folder times, until the close.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return failed;
  return ok_status();
}

// Moves every file of the unpacked tree to its place in the program's folder, each by one
// rename, the program file last.
Status swap_in(const fs::path& unpacked, const fs::path& program_dir, const fs::path& program_name) {
  // The list is complete before the first rename, so the walk never runs over a tree that is being
  // emptied.
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(unpacked, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) return Error{"package: holds a link"};
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), unpacked, ec));
  }
  if (ec) return Error{"package: " + ec.message()};
  // Matches the bare file name at the top of the tree: for a program "app", a member "bin/app"
  // does not count. An empty archive ends here as well.
  const auto program = std::find(files.begin(), files.end(), program_name);
  if (program == files.end()) return Error{"package: no program file"};
  // The program file goes last, so a failure on an earlier file leaves the old program file in
  // place.
  std::iter_swap(program, files.end() - 1);
  for (const fs::path& file : files) {
    const fs::path target = program_dir / file;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error{"install: " + ec.message()};
    fs::rename(unpacked / file, target, ec);
    if (ec) return Error{"install: " + ec.message()};
  }
  return ok_status();
}

}  // namespace

RestartCommand restart_command_of(std::vector<std::string> args) {
  return RestartCommand{platform::executable_path(), std::move(args)};
}

Status install_package(const fs::path& package, const fs::path& program) {
  if (!program.has_parent_path()) return Error{"install: program path unknown"};
  const fs::path dir = program.parent_path();
  // The folder sits beside the program so that the renames stay on one file system; a rename
  // across file systems fails.
  const auto made = platform::make_unique_folder(dir, ".update-");
  if (!made) return Error{"install: " + made.error().message};
  const fs::path unpacked = *made;
  Status result = unpack(package, unpacked);
  if (result) result = swap_in(unpacked, dir, program.filename());
  std::error_code ec;
  // Runs after success and failure alike, and its own error is ignored so that it cannot hide the
  // install's result.
  fs::remove_all(unpacked, ec);
  return result;
}

Status verify_and_install(const context::UpdaterConfig& config, const UpdatePackage& package) {
  if (!package.file) return Error{"install: no package"};
  // Checks the file as it is on disk now, before anything is unpacked from it.
  if (auto verified = verify_package(config, package.file->path(), package.signature); !verified) return verified;
  const auto exe = platform::executable_path();
  if (!exe) return Error{"install: program path unknown"};
  return install_package(package.file->path(), *exe);
}

void restart_application(RestartCommand command) {
  std::vector<std::string>& args = command.args;
  const auto exe = command.program ? command.program : platform::executable_path();
  if (exe) {
    // The first argument is by convention the program's own name, so an empty list gets the path.
    if (args.empty()) args.push_back(exe->string());
    platform::run_in_place_of_this_program(*exe, std::move(args));
  }
  // Reached when no path is known or the call above comes back. It ends the process without
  // running destructors or exit handlers.
  std::_Exit(0);
}

}  // namespace qz::update
