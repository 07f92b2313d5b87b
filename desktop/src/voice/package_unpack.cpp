/*
 * Turns a downloaded zip archive into an engine folder and later tells whether that folder is
 * still whole. unpack_build writes the entries to a temporary folder, hashing each file on the
 * way, then swaps the folder into place and writes the marker last. installed_server reads the
 * marker back and compares the files with it, so the relative paths written by one must match
 * those built by the other. Until the whole archive has been unpacked, the earlier install stays
 * as it was.
 */
#include "voice/package_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "common/player_error.h"
#include "common/sha256_stream.h"
#include "common/utf8.h"
#include "platform/file_replace.h"
#include "platform/file_write.h"
#include "platform/output_file.h"
#include "platform/text_locale.h"
#include "voice/file_check.h"
#include "voice/temporary_path.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"

namespace qz::voice {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kFileMode = static_cast<fs::perms>(0644);
constexpr fs::perms kProgramMode = static_cast<fs::perms>(0755);
constexpr fs::perms kMarkerMode = static_cast<fs::perms>(0644);
// Serves both as the block size for reading the archive and as the buffer size for an entry's
// data.
constexpr std::size_t kReadPieceBytes = 64 * 1024;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The library may have no text for a failure, so a null gets the general message.
std::string reader_error(archive* reader) {
  const char* text = archive_error_string(reader);
  if (text == nullptr) return "архив не читается";
  return library_error_for_player("voice unpack", text, "архив не читается");
}

std::string refused(std::string_view name) { return "в архиве недопустимый путь: " + escape_log_text(name); }

// Whole megabytes, cut and not rounded: a limit of 2500000 bytes reads as 2.
std::string too_large(std::uint64_t limit) {
  return "архив распаковывается больше чем в " + std::to_string(limit / 1000000) + " МБ";
}

// The entry's path components; nothing when the entry may not be unpacked. A trailing "/" marks
// a folder.
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
  // The empty name is tested first, since front() here and back() below need at least one
  // character.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
  // Only one slash is taken off: "bin/" gives {"bin"}, while "bin//" still ends in an empty part
  // and is refused.
  if (name.back() == '/') name.remove_suffix(1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Makes one level only, so the parent must exist. A folder that is already there is no error,
// which lets several entries share their parents.
Status make_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directory(path, ec);
  if (ec) return Error{os_error_text(ec.value())};
  return ok_status();
}

// The bytes unpacked so far against the most the build may unpack to.
struct UnpackBudget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
};

// Writes the current entry's bytes to a new file; the file's digest.
Result<std::string> write_entry(archive* reader, const fs::path& path, fs::perms mode, UnpackBudget& budget) {
  // With new_only, an entry that repeats an earlier file's path fails instead of overwriting it.
  auto file = platform::OutputFile::create(path, platform::CreateMode::new_only, mode);
  if (!file) return file.error();
  Sha256Stream hasher;
  std::vector<char> piece(kReadPieceBytes);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, piece.data(), piece.size());
    if (n == 0) break;
    if (n < 0) return Error{reader_error(reader)};
    budget.used += static_cast<std::uint64_t>(n);
    // Counted from the bytes really unpacked and tested before the write, so the piece that passes
    // the limit never reaches the disk. Reaching the limit exactly is allowed.
    if (budget.used > budget.limit) return Error{too_large(budget.limit)};
    const std::string_view bytes(piece.data(), static_cast<std::size_t>(n));
    if (auto written = file->write(bytes); !written) return written.error();
    hasher.update(bytes);
  }
  if (auto done = file->finish(); !done) return done.error();
  return hasher.finish();
}

// Every entry of the archive into `folder`, which is new and empty; the marker's list of files.
Result<Json> unpack_entries(archive* reader, const fs::path& folder, const std::string& server_program,
                            UnpackBudget& budget) {
  Json files = Json::object();
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader, &entry);
    if (next == ARCHIVE_EOF) break;
    // A warning is a name that does not read as UTF-8; the name check below refuses it.
    if (next < ARCHIVE_WARN) return Error{reader_error(reader)};
    const char* utf8_name = archive_entry_pathname_utf8(entry);
    const char* raw_name = archive_entry_pathname(entry);
    // Without a UTF-8 form of the name, the message falls back on the raw one, or on nothing.
    if (utf8_name == nullptr || !is_valid_utf8(utf8_name)) return Error{refused(raw_name != nullptr ? raw_name : "")};
    const std::string_view name(utf8_name);
    const auto parts = entry_components(name);
    const auto type = archive_entry_filetype(entry);
    const bool folder_entry = type == AE_IFDIR;
    // The hard link has its own test because the file type need not show it; symbolic links and
    // devices fail the type test.
    if (!parts || archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && !folder_entry)) {
      return Error{refused(name)};
    }
    fs::path target = folder;
    // An archive may list a file without its folders, so parents are made first: for "bin/lib/a"
    // these are "bin" and "bin/lib".
    for (std::size_t k = 0; k + 1 < parts->size(); ++k) {
      target /= (*parts)[k];
      if (auto made = make_folder(target); !made) return made.error();
    }
    target /= parts->back();
    if (folder_entry) {
      if (auto made = make_folder(target); !made) return made.error();
      continue;
    }
    // Only the last component is compared, so the program gets its mode at whatever depth it lies.
    const fs::perms mode = parts->back() == server_program ? kProgramMode : kFileMode;
    auto digest = write_entry(reader, target, mode, budget);
    if (!digest) return digest.error();
    std::string relative;
    // Joined with "/" to give the form installed_server looks up: {"bin", "run"} becomes
    // "bin/run". Folders are not recorded.
    for (const auto& part : *parts) relative += (relative.empty() ? "" : "/") + part;
    files[relative] = *digest;
  }
  return files;
}

}  // namespace

// For "engines/cpu" this gives "engines/cpu.installed.json". The path must not end in a slash, or
// its filename would be empty.
fs::path install_marker(const fs::path& engine_dir) {
  return engine_dir.parent_path() / (engine_dir.filename().string() + ".installed.json");
}

Status unpack_build(DigestCache& digests, const fs::path& archive_path, const std::string& archive_sha256,
                    const fs::path& engine_dir, const std::string& server_program, std::uint64_t max_unpacked_bytes) {
  // Entry names come out of the reader as UTF-8 (or not at all), whatever the locale.
  const platform::Utf8TextOnThisThread utf8_names;
  // The deleter frees the reader on every return below.
  ArchiveReader reader(archive_read_new(), archive_read_free);
  if (!reader) return Error{"архив не читается"};
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), kReadPieceBytes) != ARCHIVE_OK) {
    return Error{reader_error(reader.get())};
  }

  const fs::path marker = install_marker(engine_dir);
  // A sibling of the engine folder, so the rename need not move data between file systems.
  const fs::path temporary = temporary_path(engine_dir.parent_path(), engine_dir.filename().string(), ".unpack");
  std::error_code ec;
  if (auto made = make_folder(temporary); !made) return made.error();
  UnpackBudget budget{.limit = max_unpacked_bytes};
  auto files = unpack_entries(reader.get(), temporary, server_program, budget);
  Status done = ok_status();
  if (!files) {
    done = files.error();
  } else {
    platform::sync_folder(temporary);
    // The old marker goes first: a crash part way leaves a folder that does not count.
    fs::remove(marker, ec);
    // A rename cannot replace a folder that has files in it, so the old one has to go first.
    fs::remove_all(engine_dir, ec);
    fs::rename(temporary, engine_dir, ec);
    if (ec) done = Error{os_error_text(ec.value())};
    platform::sync_folder(engine_dir.parent_path());
    if (done) {
      // The marker is written only after the rename succeeded; it vouches for files already in
      // their final place.
      const Json record = {{"archive", archive_sha256}, {"files", *files}};
      done = platform::replace_file(marker, record.dump(2), kMarkerMode);
    }
    // The files were hashed as they were written: their first use needs no second reading.
    if (done) {
      for (const auto& [relative, digest] : files->items()) {
        remember_file_digest(digests, engine_dir / relative, digest.get<std::string>());
      }
    }
  }
  // Clears what a failed unpack left. After a successful rename nothing has this name any more,
  // and the error code is not looked at, so the result stands.
  fs::remove_all(temporary, ec);
  return done;
}

std::optional<fs::path> find_whisper_server(const fs::path& folder, const std::string& server_program) {
  std::error_code ec;
  if (fs::exists(folder / server_program, ec)) return folder / server_program;
  // Looks one level down, in no set order. Each entry has its own error code, so one that cannot
  // be examined is skipped without ending the search.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_error;
    if (!it->is_directory(entry_error) || it->is_symlink(entry_error)) continue;
    if (fs::exists(it->path() / server_program, entry_error)) return it->path() / server_program;
  }
  return std::nullopt;
}

std::optional<fs::path> installed_server(VoiceInput& voice, const fs::path& engine_dir,
                                         const std::string& archive_sha256, const std::string& server_program,
                                         DigestLook look) {
  const auto bytes = read_file_bytes(install_marker(engine_dir));
  if (!bytes) return std::nullopt;
  const Json marker = Json::parse(*bytes, nullptr, false);
  // Text that does not parse gives a value that is no object. This test comes first because
  // value() throws on anything else; a missing "archive" gives null, which equals no digest.
  if (!marker.is_object() || marker.value("archive", Json()) != archive_sha256) return std::nullopt;
  const auto files = marker.find("files");
  if (files == marker.end() || !files->is_object()) return std::nullopt;
  const auto server = find_whisper_server(engine_dir, server_program);
  if (!server) return std::nullopt;
  std::error_code ec;
  const std::string server_relative = fs::relative(*server, engine_dir, ec).generic_string();
  // The server must be among the listed files, or the loop below would not check its digest.
  if (ec || !files->contains(server_relative)) return std::nullopt;
  // One missing or changed file is enough to make the whole install not count.
  for (const auto& [relative, digest] : files->items()) {
    if (!digest.is_string() || !file_has_digest(voice, engine_dir / relative, digest.get<std::string>(), look)) {
      return std::nullopt;
    }
  }
  return server;
}

}  // namespace qz::voice
