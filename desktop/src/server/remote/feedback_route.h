#pragma once
// POST /ui/feedback: the player's rating of an answer, stamped, appended to proto_feedback.jsonl
// and, when signed in, sent on to the web service.

#include <ctime>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_feedback(AppState& state, const HttpRequest& request);

// "YYYY-MM-DD HH:MM:SS" of a local time.
std::string feedback_stamp(const std::tm& local);

// {"ts": stamp} with every member of `posted` put in (a posted "ts" wins); only the stamp when
// `posted` is not an object.
Json feedback_record(std::string_view stamp, const Json& posted);

// A JSON content type: "application/json" or a type ending in "+json", parameters aside.
bool is_json_content_type(std::string_view value);

}  // namespace qz::server
