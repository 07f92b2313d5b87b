#include <gtest/gtest.h>

#include "server/http/guard.h"
#include "server/http/responses.h"

namespace qz::server {
namespace {

struct OriginCase {
  const char* value;
  bool own;
};

TEST(IsOwnOrigin, FollowsTheHostAndOriginRules) {
  const OriginCase cases[] = {
      {"127.0.0.1:3031", true},
      {"LOCALHOST:3031//", true},
      {"http://127.0.0.1:3031", true},
      {"http://localhost:3031/", true},
      {"HTTP://Localhost:3031", true},
      {"http://http://localhost:3031", false},
      {"https://127.0.0.1:3031", false},
      {"127.0.0.1:3032", false},
      {"127.0.0.1:03031", false},
      {"[::1]:3031", false},
      {"127.0.0.1", false},
      {"null", false},
      {"", false},
      {"evil.example:3031", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(3031, c.value), c.own) << c.value;
}

HttpRequest request_with(HeaderList headers) {
  HttpRequest request;
  request.method = "GET";
  request.target = "/ui/laws";
  request.headers = std::move(headers);
  return request;
}

TEST(LocalServerGuard, RefusesForeignHostsAndOrigins) {
  struct Case {
    HeaderList headers;
    std::optional<std::string> refusal;
  } const cases[] = {
      {{{"Host", "127.0.0.1:3031"}}, std::nullopt},
      {{}, "host"},
      {{{"Host", "127.0.0.1:3031\x7f"}}, "host"},
      {{{"Host", "127.0.0.1:3031"}, {"Origin", "http://127.0.0.1:3031"}}, std::nullopt},
      {{{"Host", "127.0.0.1:3031"}, {"Origin", "null"}}, "origin"},
      {{{"Host", "127.0.0.1:3031"}, {"Origin", ""}}, "origin"},
      // An origin that is not visible text is treated as absent.
      {{{"Host", "127.0.0.1:3031"}, {"Origin", "http://\xd0\xb9"}}, std::nullopt},
      {{{"Host", "evil:3031"}, {"Origin", "http://127.0.0.1:3031"}}, "host"},
  };
  for (const auto& c : cases) {
    const auto passed = local_server_guard(3031, request_with(c.headers));
    ASSERT_EQ(passed.ok(), !c.refusal.has_value());
    if (!passed) {
      const auto answer = error_response(passed.error());
      EXPECT_EQ(answer.status, 403);
      EXPECT_EQ(answer.body, R"({"detail":")" + *c.refusal + R"("})");
      EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }
  }
}

}  // namespace
}  // namespace qz::server
