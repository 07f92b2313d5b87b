#pragma once
// Voice input's own reader of the signed-in player's token.

#include <optional>
#include <string>

namespace qz::voice {

// The string under "token" in data/session.json of the application root, unprotected (a value
// that does not unprotect is used as stored; an empty one counts); nothing when the file is
// missing, unreadable, not JSON or has no string "token".
std::optional<std::string> read_session_token();

}  // namespace qz::voice
