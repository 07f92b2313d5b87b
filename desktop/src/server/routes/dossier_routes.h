#pragma once
// GET /ui/dossier and /ui/dossier/list: dossiers filed under a law's code abbreviations.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/http/http_types.h"
#include "server/routes/penalty_data.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The abbreviations a law's full name is filed under: "уголовн" gives УК, otherwise
// "административн" gives АК then КоАП (tested on the lower-cased name); none otherwise.
std::vector<std::string> classify_law_code(std::optional<std::string_view> law);

// In map order, the text after the first "|" of every key whose text before it is one of `codes`.
std::vector<std::string> filter_law_keys(const JsonMembers& dossier, const std::vector<std::string>& codes);

Result<HttpResponse> handle_dossier(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_dossier_list(AppState& state, const HttpRequest& request);

}  // namespace qz::server
