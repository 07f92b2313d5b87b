#include "voice/package_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <vector>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "common/sha256_stream.h"
#include "common/utf8.h"
#include "platform/file_write.h"
#include "voice/file_check.h"
#include "voice/temporary_path.h"
#include "voice/voice_log.h"

namespace qz::voice {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kProgramMode = 0755;
constexpr std::size_t kReadPieceBytes = 64 * 1024;

struct ZipArchive {
  zip_t* handle = nullptr;
  ~ZipArchive() {
    if (handle != nullptr) zip_discard(handle);
  }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string refused(std::string_view name) { return "в архиве недопустимый путь: " + escape_log_text(name); }

// The entry's path components; nothing when the entry may not be unpacked. A trailing "/" marks
// a folder.
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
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

bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

Status make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return ok_status();
  return Error{os_error_text(errno)};
}

// Writes one entry's bytes to a new file; the file's digest.
Result<std::string> write_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& path, mode_t mode) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return Error{zip_strerror(archive)};
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int code = errno;
    zip_fclose(entry);
    return Error{os_error_text(code)};
  }
  Sha256Stream hasher;
  std::vector<char> piece(kReadPieceBytes);
  std::optional<std::string> failure;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, piece.data(), piece.size());
    if (n == 0) break;
    if (n < 0) {
      failure = zip_file_strerror(entry);
      break;
    }
    for (zip_int64_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(fd, piece.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failure = os_error_text(errno);
      else done += w;
    }
    if (failure) break;
    hasher.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  zip_fclose(entry);
  if (!failure && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) failure = os_error_text(errno);
  ::close(fd);
  if (failure) return Error{*failure};
  return hasher.finish();
}

// Every entry of the archive into `folder`, which is new and empty; the marker's content.
Result<Json> unpack_entries(zip_t* archive, const std::filesystem::path& folder, const std::string& server_program) {
  Json files = Json::object();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) return Error{zip_strerror(archive)};
    const std::string_view name(raw_name);
    const auto parts = entry_components(name);
    if (!parts || is_link(archive, index)) return Error{refused(name)};
    std::filesystem::path target = folder;
    for (std::size_t k = 0; k + 1 < parts->size(); ++k) {
      target /= (*parts)[k];
      if (auto made = make_folder(target); !made) return made.error();
    }
    target /= parts->back();
    if (name.back() == '/') {
      if (auto made = make_folder(target); !made) return made.error();
      continue;
    }
    const mode_t mode = parts->back() == server_program ? kProgramMode : kFileMode;
    auto digest = write_entry(archive, index, target, mode);
    if (!digest) return digest.error();
    std::string relative;
    for (const auto& part : *parts) relative += (relative.empty() ? "" : "/") + part;
    files[relative] = *digest;
  }
  return files;
}

}  // namespace

Status unpack_build(const std::filesystem::path& archive_path, const std::string& archive_sha256,
                    const std::filesystem::path& engine_dir, const std::string& server_program) {
  int open_error = 0;
  ZipArchive archive{zip_open(archive_path.c_str(), ZIP_RDONLY, &open_error)};
  if (archive.handle == nullptr) return Error{zip_error_text(open_error)};

  const std::filesystem::path temporary = temporary_path(engine_dir.parent_path(), engine_dir.filename().string(), ".unpack");
  std::error_code ec;
  if (auto made = make_folder(temporary); !made) return made.error();
  auto files = unpack_entries(archive.handle, temporary, server_program);
  Status done = ok_status();
  if (!files) {
    done = files.error();
  } else {
    const Json marker = {{"archive", archive_sha256}, {"files", *files}};
    done = platform::write_whole_file(temporary / kInstallMarker, marker.dump(2));
    platform::sync_folder(temporary);
    if (done) {
      std::filesystem::remove_all(engine_dir, ec);
      std::filesystem::rename(temporary, engine_dir, ec);
      if (ec) done = Error{os_error_text(ec.value())};
      platform::sync_folder(engine_dir.parent_path());
      // The files were hashed as they were written: their first use needs no second reading.
      if (done) {
        for (const auto& [relative, digest] : files->items()) remember_file_digest(engine_dir / relative, digest.get<std::string>());
      }
    }
  }
  std::filesystem::remove_all(temporary, ec);
  return done;
}

std::optional<std::filesystem::path> find_whisper_server(const std::filesystem::path& folder,
                                                         const std::string& server_program) {
  std::error_code ec;
  if (std::filesystem::exists(folder / server_program, ec)) return folder / server_program;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_error;
    if (!it->is_directory(entry_error) || it->is_symlink(entry_error)) continue;
    if (std::filesystem::exists(it->path() / server_program, entry_error)) return it->path() / server_program;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> installed_server(const std::filesystem::path& engine_dir,
                                                      const std::string& archive_sha256,
                                                      const std::string& server_program) {
  const auto bytes = read_file_bytes(engine_dir / kInstallMarker);
  if (!bytes) return std::nullopt;
  const Json marker = Json::parse(*bytes, nullptr, false);
  if (!marker.is_object() || marker.value("archive", Json()) != archive_sha256) return std::nullopt;
  const auto files = marker.find("files");
  if (files == marker.end() || !files->is_object()) return std::nullopt;
  const auto server = find_whisper_server(engine_dir, server_program);
  if (!server) return std::nullopt;
  const std::string server_relative = std::filesystem::relative(*server, engine_dir).generic_string();
  if (!files->contains(server_relative)) return std::nullopt;
  for (const auto& [relative, digest] : files->items()) {
    if (!digest.is_string() || !file_has_digest(engine_dir / relative, digest.get<std::string>())) return std::nullopt;
  }
  return server;
}

}  // namespace qz::voice
