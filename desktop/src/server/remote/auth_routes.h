#pragma once
// Sign-in through the web service's chat-bot code flow, and sign-out.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The one-time sign-in codes that the sign-in routes got from the web service, each usable for
// ten minutes after it was issued.
class IssuedCodes {
 public:
  static constexpr std::chrono::seconds kLifetime{600};

  void add(const std::string& code, std::chrono::steady_clock::time_point now);
  bool accepts(const std::string& code, std::chrono::steady_clock::time_point now) const;
  void remove(const std::string& code);

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> issued_;
};

// GET /ui/auth/info: {"name": the session's name or null, "remote": true}.
Result<HttpResponse> handle_auth_info(AppState& state, const HttpRequest& request);

// The sign-in routes over the codes they were issued, which the route table holds.
class SignInRoutes {
 public:
  // POST /ui/auth/start: the web service's answer (code and chat-bot link) as received.
  Result<HttpResponse> start(AppState& state, const HttpRequest& request);

  // GET /ui/auth/poll?code=: the web service's answer without its token; writes the session on
  // "ok".
  Result<HttpResponse> poll(AppState& state, const HttpRequest& request);

 private:
  IssuedCodes codes_;
};

// POST /ui/auth/logout: deletes the session; {"ok": true}.
Result<HttpResponse> handle_auth_logout(AppState& state, const HttpRequest& request);

}  // namespace qz::server
