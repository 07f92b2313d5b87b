/*
 * Keeps the sign-in session in one JSON file and hands its token to callers in plain form.
 * write_session protects a string token before it replaces the file, and get_session_token goes
 * through read_session and undoes that. Failures to read the file or the key travel up as errors,
 * so callers can tell them from a session without a token.
 */
#include "server/remote/session.h"

#include "common/json_text.h"
#include "platform/file_replace.h"
#include "platform/secret_protection.h"
#include "server/http/responses.h"

namespace qz::server {
namespace {

std::filesystem::path session_file(const std::filesystem::path& dir) { return dir / "session.json"; }

}  // namespace

Result<Json> read_session(const std::filesystem::path& dir) {
  const auto path = session_file(dir);
  auto value = read_json_file_if_present(path);
  if (!value) return file_unavailable(path.string(), value.error());
  return *value ? std::move(**value) : Json::object();
}

Result<std::optional<std::string>> get_session_token(const std::filesystem::path& dir) {
  const auto session = read_session(dir);
  if (!session) return session.error();
  // Valid JSON need not be an object: a list or a bare number in the file counts as no token.
  if (!session->is_object()) return std::optional<std::string>();
  const auto token = session->find("token");
  if (token == session->end() || !token->is_string()) return std::optional<std::string>();
  const auto& stored = token->get_ref<const std::string&>();
  auto plain = platform::unprotect_secret(stored);
  if (plain) return std::optional<std::string>(std::move(*plain));
  // The key is there but cannot be read now: the sealed text is no token to send.
  if (plain.error().kind == ErrorKind::unavailable) return file_unavailable("sign-in key", plain.error());
  return std::optional<std::string>(stored);
}

Status write_session(const std::filesystem::path& dir, const Json& name, const Json& token) {
  Json stored = token;
  if (token.is_string()) {
    // Protection comes before the file is touched, so a failure here leaves the earlier session in
    // place.
    auto protected_token = platform::protect_secret(token.get_ref<const std::string&>());
    if (!protected_token) return protected_token.error();
    stored = std::move(*protected_token);
  }
  const Json session = {{"name", name}, {"token", stored}};
  return platform::replace_file(session_file(dir), to_json_text(session),
                                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void remove_session(const std::filesystem::path& dir) {
  // With an error code, remove reports a failure there instead of throwing.
  std::error_code ignored;
  std::filesystem::remove(session_file(dir), ignored);
}

}  // namespace qz::server
