/*
 * Reads the token anew from disk at each call: the file's bytes, then the JSON object, then its
 * string, then the unprotected value. Nothing is cached, so a changed file shows at the next call.
 */
#include "voice/session_token.h"

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "platform/app_root.h"
#include "platform/secret_protection.h"

namespace qz::voice {

std::optional<std::string> read_session_token() {
  const auto bytes = read_file_bytes(platform::app_root_dir() / "data" / "session.json");
  if (!bytes) return std::nullopt;
  // With exceptions turned off, a syntax error gives a discarded value, which the object test
  // below rejects too.
  const Json session = Json::parse(*bytes, nullptr, false);
  if (!session.is_object()) return std::nullopt;
  const auto token = session.find("token");
  if (token == session.end() || !token->is_string()) return std::nullopt;
  const std::string stored = token->get<std::string>();
  auto plain = platform::unprotect_secret(stored);
  return plain ? *plain : stored;
}

}  // namespace qz::voice
