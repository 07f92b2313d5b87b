#pragma once
// POST /ui/memo/save writes the memo page into the Downloads folder; POST /ui/memo/show shows
// the last saved file in its folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_memo_save(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_memo_show(AppState& state, const HttpRequest& request);

// Keeps letters, numbers, " ", ".", "-" and "_" (at most 80 kept characters), then trims
// blanks and after them dots at both ends. The result is empty or one safe file name stem.
std::string clean_memo_name(std::string_view name);

// The folder a memo goes into: the shell's Downloads folder, else the platform's (when no shell
// is installed or it knows none), when that candidate is a directory; otherwise the application
// root's "data".
std::filesystem::path memo_folder();

}  // namespace qz::server
