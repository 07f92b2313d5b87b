#include "server/routes/memo_routes.h"

#include <mutex>

#include "common/ascii.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "platform/app_root.h"
#include "platform/file_replace.h"
#include "platform/known_folders.h"
#include "server/http/responses.h"
#include "server/routes/desktop_shell.h"
#include "server/routes/route_query.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

constexpr std::size_t kNameLimit = 80;

struct MemoPathSlot {
  std::mutex lock;
  std::optional<std::filesystem::path> last_saved;
};

MemoPathSlot& memo_path_slot() {
  static MemoPathSlot* slot = new MemoPathSlot();  // lives until the process ends
  return *slot;
}

bool is_name_char(char32_t c) { return is_unicode_alphanumeric(c) || c == U' ' || c == U'.' || c == U'-' || c == U'_'; }


}  // namespace

std::string clean_memo_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size() && count < kNameLimit;) {
    const std::size_t start = pos;
    if (!is_name_char(next_code_point(name, pos))) continue;
    kept.append(name.substr(start, pos - start));
    ++count;
  }
  return std::string(ascii_trim(ascii_trim(kept, " "), "."));
}

std::filesystem::path memo_folder() {
  std::optional<std::filesystem::path> candidate;
  if (DesktopShell* shell = desktop_shell()) candidate = shell->downloads_folder();
  if (!candidate) candidate = platform::downloads_folder();
  std::error_code ignored;
  if (candidate && std::filesystem::is_directory(*candidate, ignored)) return *candidate;
  return platform::app_root_dir() / "data";
}

Result<HttpResponse> handle_memo_save(AppState&, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const std::string name = clean_memo_name(query_value(query, "name").value_or(std::string_view()));
  if (name.empty()) return bad_request("name");
  auto path = memo_folder() / (name + ".html");
  std::error_code error;
  if (auto full = std::filesystem::absolute(path, error); !error) path = std::move(full);
  // A new file renamed over the old one: a failed write keeps the old memo, and a link at the
  // target is replaced, never followed.
  constexpr auto kMemoPermissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                    std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  if (const auto written = platform::replace_file(path, request.body, kMemoPermissions); !written) {
    return Error{written.error().message};
  }
  {
    std::lock_guard guard(memo_path_slot().lock);
    memo_path_slot().last_saved = path;
  }
  return json_response(Json{{"path", utf8_lossy(path.string())}});
}

Result<HttpResponse> handle_memo_show(AppState&, const HttpRequest&) {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard guard(memo_path_slot().lock);
    path = memo_path_slot().last_saved;
  }
  if (path) {
    if (DesktopShell* shell = desktop_shell()) shell->reveal_file(*path);
  }
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server

