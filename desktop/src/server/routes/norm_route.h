#pragma once
// GET /ui/norm: one norm of a game server's laws, by uid or by reference, whole or merged
// from the units that hold its parts.

#include <optional>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

struct PenaltyData;

Result<HttpResponse> handle_norm(AppState& state, const HttpRequest& request);

// The norm that `uid` or `ref` names (uid stages first), or nothing.
std::optional<Json> find_norm(const PenaltyData& data, std::optional<std::string_view> uid,
                              std::optional<std::string_view> ref);

// A copy of the first part with `ref` set to the trimmed reference and `text` the parts'
// texts joined by a blank line; nothing for no parts.
std::optional<Json> merge_norm_parts(const std::vector<const Json*>& parts, std::string_view reference);

// The units, in file order, whose normalised reference is `normalised` or continues it with a
// character other than "." and an ASCII digit.
std::vector<const Json*> collect_refs(const std::vector<Json>& units, std::string_view normalised);

// The reply object {law, ref, text, title, uid} of a norm.
Json norm_reply(const Json& norm, const Json& codes);

}  // namespace qz::server
