#include "server/remote/session.h"

#include "common/json_text.h"
#include "platform/file_replace.h"
#include "platform/secret_protection.h"

namespace qz::server {
namespace {

std::filesystem::path session_file(const std::filesystem::path& dir) { return dir / "session.json"; }

}  // namespace

Json read_session(const std::filesystem::path& dir) {
  auto value = read_json_file(session_file(dir));
  return value ? std::move(*value) : Json::object();
}

std::optional<std::string> get_session_token(const std::filesystem::path& dir) {
  const Json session = read_session(dir);
  if (!session.is_object()) return std::nullopt;
  const auto token = session.find("token");
  if (token == session.end() || !token->is_string()) return std::nullopt;
  const auto& stored = token->get_ref<const std::string&>();
  auto plain = platform::unprotect_secret(stored);
  return plain ? std::move(*plain) : stored;
}

Status write_session(const std::filesystem::path& dir, const Json& name, const Json& token) {
  Json stored = token;
  if (token.is_string()) {
    auto protected_token = platform::protect_secret(token.get_ref<const std::string&>());
    if (!protected_token) return protected_token.error();
    stored = std::move(*protected_token);
  }
  const Json session = {{"name", name}, {"token", stored}};
  return platform::replace_file(session_file(dir), to_json_text(session),
                                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void remove_session(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove(session_file(dir), ignored);
}

}  // namespace qz::server
