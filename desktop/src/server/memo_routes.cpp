/*
 * Saves a memo sent as a request body to an .html file and later shows that file in the desktop
 * shell. The save handler checks the body, cleans the name, picks a folder and writes the file,
 * then records its path in a slot shared by the whole process. The show handler reads that slot,
 * so it concerns the latest successful save, whichever client made it.
 */
#include "server/memo_routes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "common/utf8.h"
#include "main/app_root.h"
#include "server/desktop_shell.h"
#include "server/responses.h"
#include "server/route_query.h"
#include "server/unicode_text.h"

namespace qz::server {
namespace {

constexpr std::size_t kNameLimit = 80;

struct MemoPathSlot {
  std::mutex lock;
  std::optional<std::filesystem::path> last_saved;
};

MemoPathSlot& memo_path_slot() {
  // Never destroyed, so a handler still running while the process exits does not meet a dead
  // mutex.
  static MemoPathSlot* slot = new MemoPathSlot();  // lives until the process ends
  return *slot;
}

bool is_name_char(char32_t c) { return is_alphanumeric(c) || c == U' ' || c == U'.' || c == U'-' || c == U'_'; }

std::string_view trim_chars(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Writes the whole body, creating or truncating the file; the error text on failure.
std::optional<std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // An existing memo of that name is emptied at once, so a later write error leaves it cut short.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_error_text(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno.
      const int code = errno;
      ::close(fd);
      return os_error_text(code);
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return os_error_text(errno);
  return std::nullopt;
}

}  // namespace

// Slashes are dropped, so the name stays one path component: "../a/b" keeps "..ab" and is trimmed
// to "ab". The limit counts kept characters, not bytes, and the result may be empty.
std::string clean_memo_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size() && count < kNameLimit;) {
    const std::size_t start = pos;
    if (!is_name_char(next_code_point(name, pos))) continue;
    kept.append(name.substr(start, pos - start));
    ++count;
  }
  return std::string(trim_chars(trim_chars(kept, ' '), '.'));
}

std::filesystem::path memo_folder() {
  std::optional<std::filesystem::path> candidate;
  if (DesktopShell* shell = desktop_shell()) candidate = shell->downloads_folder();
  if (!candidate) {
    if (const char* profile = std::getenv("USERPROFILE")) candidate = std::filesystem::path(profile) / "Downloads";
  }
  std::error_code ignored;
  // A shell folder that is not a directory leads straight to the data folder; USERPROFILE is tried
  // only when the shell gave none.
  if (candidate && std::filesystem::is_directory(*candidate, ignored)) return *candidate;
  return app_root_dir() / "data";
}

HttpResponse handle_memo_save(AppState&, const HttpRequest& request) {
  if (!is_valid_utf8(request.body)) {
    HttpResponse rejected;
    rejected.status = 400;
    rejected.set_header("Content-Type", "text/plain; charset=utf-8");
    rejected.body = "request body is not valid UTF-8";
    return rejected;
  }
  const auto query = parse_query(request.query());
  const std::string name = clean_memo_name(query_value(query, "name").value_or(std::string_view()));
  // A missing name and one with nothing left after cleaning both end here, before any file is
  // touched.
  if (name.empty()) return json_error_response(400, "name");
  auto path = memo_folder() / (name + ".html");
  std::error_code error;
  if (auto full = std::filesystem::absolute(path, error); !error) path = std::move(full);
  if (const auto failure = write_whole_file(path, request.body)) return json_error_response(500, *failure);
  {
    // Recorded only after the write succeeded, and locked only for the assignment, so slow disks
    // do not hold up other requests.
    std::lock_guard guard(memo_path_slot().lock);
    memo_path_slot().last_saved = path;
  }
  return json_response(Json{{"path", utf8_lossy(path.string())}});
}

HttpResponse handle_memo_show(AppState&, const HttpRequest&) {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard guard(memo_path_slot().lock);
    // Copied out so that the shell is called without the lock held.
    path = memo_path_slot().last_saved;
  }
  if (path) {
    if (DesktopShell* shell = desktop_shell()) shell->reveal_file(*path);
  }
  // The answer is the same when nothing was saved yet or there is no shell.
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server

