#pragma once
// POST /ui/memo/save writes the memo page into the Downloads folder; POST /ui/memo/show shows
// the last saved file in its folder.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"
#include "server/routes/desktop_shell.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The memo routes over the desktop shell (null in headless mode), with the file they saved last.
class MemoRoutes {
 public:
  explicit MemoRoutes(std::shared_ptr<DesktopShell> shell = nullptr);

  Result<HttpResponse> save(AppState& state, const HttpRequest& request);
  Result<HttpResponse> show(AppState& state, const HttpRequest& request);

 private:
  const std::shared_ptr<DesktopShell> shell_;
  std::mutex lock_;
  std::optional<std::filesystem::path> last_saved_;
};

// Keeps letters, numbers, " ", ".", "-" and "_" (at most 80 kept characters), then trims
// blanks and after them dots at both ends. The result is empty or one safe file name stem.
std::string clean_memo_name(std::string_view name);

// The folder a memo goes into: the shell's Downloads folder, else the platform's (when there is
// no shell or it knows none), when that candidate is a directory; otherwise the application
// root's "data".
std::filesystem::path memo_folder(DesktopShell* shell);

}  // namespace qz::server
