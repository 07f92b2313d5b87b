/*
 * Runs the request guard of the local HTTP server over tables of hosts, origins, fetch metadata
 * and targets. is_own_origin judges one value against a port, while local_server_guard judges a
 * whole request and gives either a pass or an error. error_response turns that error into the
 * answer, and its status and JSON detail show which check refused: 403 for a foreign value, 400
 * for a repeated field.
 */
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
  // The scheme is optional, must be http when given, and is compared without regard to case, as is
  // localhost; trailing slashes are dropped. One scheme prefix is taken off, so a doubled one
  // fails. The port is required and compared as written: 03031 is refused although it equals 3031
  // as a number.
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

// The defaults make a plain GET that passes with a good Host, so a test that gives headers alone
// sees their effect alone.
HttpRequest request_with(HeaderList headers, std::string method = "GET", std::string target = "/ui/laws") {
  HttpRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.headers = std::move(headers);
  return request;
}

TEST(LocalServerGuard, RefusesForeignHostsAndOrigins) {
  // The host is judged before the origin, so a foreign host with a good origin is refused as
  // "host". An empty Origin counts as present and is refused, unlike a missing one.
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
      {{{"Host", "127.0.0.1%3A3031"}}, "host"},
  };
  for (const auto& c : cases) {
    const auto passed = local_server_guard(3031, request_with(c.headers));
    // Stopping on a mismatch matters: past this line a refused request is sure to have a refusal
    // text, so reading it below is valid.
    ASSERT_EQ(passed.ok(), !c.refusal.has_value());
    if (!passed) {
      const auto answer = error_response(passed.error());
      EXPECT_EQ(answer.status, 403);
      EXPECT_EQ(answer.body, R"({"detail":")" + *c.refusal + R"("})");
      EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }
  }
}

TEST(LocalServerGuard, SecondHostOrOriginIsABadRequest) {
  // Both values pass when sent once, so a refusal below comes from the repetition. Field names
  // match without regard to case, equal values still count as two, and the order of a good and a
  // foreign value makes no difference.
  const std::pair<std::string, std::string> own_host{"Host", "127.0.0.1:3031"};
  const std::pair<std::string, std::string> own_origin{"Origin", "http://127.0.0.1:3031"};
  struct Case {
    HeaderList headers;
    std::string field;
  } const cases[] = {
      {{own_host, {"host", "127.0.0.1:3031"}}, "host"},
      {{own_host, own_origin, {"origin", "http://127.0.0.1:3031"}}, "origin"},
      {{own_host, own_origin, {"Origin", "http://evil.example"}}, "origin"},
      {{own_host, {"Origin", "http://evil.example"}, own_origin}, "origin"},
      {{own_host, {"Origin", ""}, own_origin}, "origin"},
  };
  for (const auto& c : cases) {
    const auto passed = local_server_guard(3031, request_with(c.headers));
    ASSERT_FALSE(passed.ok()) << c.field;
    const auto answer = error_response(passed.error());
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"detail":")" + c.field + R"("})");
  }
}

TEST(LocalServerGuard, RequestsFromOtherSitesOnlyNavigateToPagesAsAWholeWindow) {
  // Requests marked same-origin or none, or without the header, pass. Those marked cross-site or
  // same-site pass only as a GET that navigates a whole document to a page: /ui/ passes, but
  // /ui/warm does not, nor does a POST to /ui/. A missing destination is refused like a frame.
  struct Case {
    const char* site;
    const char* mode;
    const char* dest;
    const char* method;
    const char* target;
    bool passes;
  } const cases[] = {
      {"cross-site", "no-cors", "image", "GET", "/ui/wiki/index?project=x", false},
      {"cross-site", "cors", "empty", "GET", "/v1/limits", false},
      {"same-site", "no-cors", "script", "GET", "/ui/servers.js", false},
      {"cross-site", "navigate", "document", "GET", "/ui/warm", false},
      {"cross-site", "navigate", "document", "POST", "/ui/", false},
      {"cross-site", "navigate", "document", "GET", "/ui/", true},
      {"cross-site", "navigate", "document", "GET", "/ui", true},
      {"same-site", "navigate", "document", "GET", "/desk/bubble.html?x=1", true},
      // A page of another site holding one of these pages in a frame.
      {"cross-site", "navigate", "iframe", "GET", "/ui/", false},
      {"same-site", "navigate", "iframe", "GET", "/ui/?host=qt", false},
      {"cross-site", "navigate", "frame", "GET", "/ui/memo.html", false},
      {"cross-site", "navigate", "embed", "GET", "/desk/bubble.html", false},
      {"cross-site", "navigate", "object", "GET", "/ui/", false},
      {"cross-site", "navigate", nullptr, "GET", "/ui/", false},
      {"same-origin", "cors", "empty", "GET", "/v1/limits", true},
      {"same-origin", "navigate", "iframe", "GET", "/ui/", true},
      {"none", "navigate", "document", "GET", "/ui/laws", true},
      {nullptr, nullptr, nullptr, "GET", "/ui/laws", true},
  };
  for (const auto& c : cases) {
    HeaderList headers{{"Host", "127.0.0.1:3031"}};
    // A null entry leaves the header out altogether, which is a different case from sending it
    // empty.
    if (c.site) headers.emplace_back("Sec-Fetch-Site", c.site);
    if (c.mode) headers.emplace_back("Sec-Fetch-Mode", c.mode);
    if (c.dest) headers.emplace_back("Sec-Fetch-Dest", c.dest);
    const auto passed = local_server_guard(3031, request_with(headers, c.method, c.target));
    EXPECT_EQ(passed.ok(), c.passes) << (c.site ? c.site : "no site") << " " << (c.dest ? c.dest : "no dest") << " "
                                     << c.method << " " << c.target;
    if (!passed) {
      const auto answer = error_response(passed.error());
      EXPECT_EQ(answer.status, 403);
      // The detail is "origin" even though these requests carry no Origin header; the fetch
      // metadata stands in for it.
      EXPECT_EQ(answer.body, R"({"detail":"origin"})");
    }
  }
}

}  // namespace
}  // namespace qz::server
