#pragma once
// The sign-in session file session.json in the application data directory: {"name", "token"},
// the token stored protected for the current user. The one place that writes the file and turns
// its token back into the secret; the voice code reads the token through get_session_token too.

#include <filesystem>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::server {

// session.json in `dir`, parsed; an empty object when it is missing or not JSON. The unavailable
// error (file_unavailable) when it is there but cannot be read now: that is no sign-out.
Result<Json> read_session(const std::filesystem::path& dir);

// The token of the session in `dir` as the web service issued it: unprotected, or the stored
// text unchanged when it does not unprotect (a file written in the clear); nothing when the file
// holds no string token. An empty string counts as a token. The unavailable error when the file
// or the key cannot be read now.
Result<std::optional<std::string>> get_session_token(const std::filesystem::path& dir);

// Replaces session.json in `dir` (whole, readable by the user alone) with the name and the
// protected token; a null token stays null. Fails, writing nothing, when the token cannot be
// protected.
Status write_session(const std::filesystem::path& dir, const Json& name, const Json& token);

// Deletes session.json in `dir`; a missing file is no failure worth reporting.
void remove_session(const std::filesystem::path& dir);

}  // namespace qz::server
