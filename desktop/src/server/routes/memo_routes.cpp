/*
 * Saves a memo page posted to the local API as an .html file and, on request, shows the last one
 * in its folder. A save cleans the requested name, picks a folder, replaces the file there and
 * then records its path; showing passes that recorded path to the desktop shell. The path is the
 * only state the two requests share, and a lock guards it because they may overlap.
 */
#include "server/routes/memo_routes.h"

#include "common/ascii.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "platform/app_root.h"
#include "platform/file_replace.h"
#include "platform/known_folders.h"
#include "server/http/responses.h"
#include "server/routes/route_query.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

constexpr std::size_t kNameLimit = 80;

bool is_name_char(char32_t c) { return is_unicode_alphanumeric(c) || c == U' ' || c == U'.' || c == U'-' || c == U'_'; }

}  // namespace

// Dropped characters leave no gap and do not use up the limit: "a/b:c" gives "abc".
std::string clean_memo_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size() && count < kNameLimit;) {
    const std::size_t start = pos;
    if (!is_name_char(next_code_point(name, pos))) continue;
    // Copies the bytes of the whole character, so the limit counts characters, not bytes: 80
    // Cyrillic letters take 160 bytes.
    kept.append(name.substr(start, pos - start));
    ++count;
  }
  return std::string(ascii_trim(ascii_trim(kept, " "), "."));
}

std::filesystem::path memo_folder(DesktopShell* shell) {
  std::optional<std::filesystem::path> candidate;
  if (shell != nullptr) candidate = shell->downloads_folder();
  if (!candidate) candidate = platform::downloads_folder();
  // With an error code the directory check does not throw; a failed check counts as "not a
  // directory" and leads to the fallback.
  std::error_code ignored;
  if (candidate && std::filesystem::is_directory(*candidate, ignored)) return *candidate;
  return platform::app_root_dir() / "data";
}

MemoRoutes::MemoRoutes(std::shared_ptr<DesktopShell> shell) : shell_(std::move(shell)) {}

Result<HttpResponse> MemoRoutes::save(AppState&, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const std::string name = clean_memo_name(query_value(query, "name").value_or(std::string_view()));
  // A name made only of dropped characters, blanks or dots ends up here, before anything is
  // written.
  if (name.empty()) return bad_request("name");
  auto path = memo_folder(shell_.get()) / (name + ".html");
  std::error_code error;
  // When no absolute path can be formed, the path is kept as built.
  if (auto full = std::filesystem::absolute(path, error); !error) path = std::move(full);
  // A new file renamed over the old one: a failed write keeps the old memo, and a link at the
  // target is replaced, never followed.
  constexpr auto kMemoPermissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                    std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  if (const auto written = platform::replace_file(path, request.body, kMemoPermissions); !written) {
    return Error{written.error().message};
  }
  {
    // Reached only after a successful write, so a failed save leaves the earlier path to be shown.
    std::lock_guard guard(lock_);
    last_saved_ = path;
  }
  return json_response(Json{{"path", utf8_lossy(path.string())}});
}

Result<HttpResponse> MemoRoutes::show(AppState&, const HttpRequest&) {
  std::optional<std::filesystem::path> path;
  {
    // Copies the path out, so the lock is not held while the shell is called.
    std::lock_guard guard(lock_);
    path = last_saved_;
  }
  // Without a saved memo or a shell nothing is shown, yet the reply is still ok.
  if (path && shell_) shell_->reveal_file(*path);
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server

