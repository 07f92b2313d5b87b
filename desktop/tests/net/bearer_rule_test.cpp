// Where a bearer token may be sent.
#include <gtest/gtest.h>

#include "net/bearer_rule.h"

namespace qz::net {
namespace {

TEST(BearerRuleTest, OnlyHttpsOrLoopbackHttpAndOnlyAPlainToken) {
  struct Case {
    std::string url;
    std::string token;
    bool allowed;
  } const cases[] = {
      {"https://api.example.org/ai/v1/ask", "t", true},
      {"HTTPS://api.example.org/ai", "t", true},
      {"http://127.0.0.1:8080/ai/v1/ask", "t", true},
      {"http://127.3.4.5/ai", "t", true},
      {"http://localhost:9/ai", "t", true},
      {"http://[::1]:9/ai", "t", true},
      {"https://api.example.org/ai", "", true},
      {"http://api.example.org/ai/v1/ask", "t", false},
      {"http://127.0.0.1.example.org/ai", "t", false},
      {"http://127.0.0.1@example.org/ai", "t", false},
      {"http://128.0.0.1/ai", "t", false},
      {"http://127.0.0.256/ai", "t", false},
      {"http://localhost.example.org/ai", "t", false},
      {"127.0.0.1:8080/ai", "t", false},
      {"api.example.org/ai", "t", false},
      {"http:/127.0.0.1/ai", "t", true},  // the transfer reads the host 127.0.0.1 here
      {"ftp://127.0.0.1/ai", "t", false},
      {"", "t", false},
      {"https://api.example.org/ai", "t\r\nX-Injected: 1", false},
      {"https://api.example.org/ai", "t\n", false},
      {"https://api.example.org/ai", std::string("t\0u", 3), false},
      {"https://api.example.org/ai", "t\x7f", false},
      {"https://api.example.org/ai", "t\tu", false},
      {"https://api.example.org/a\r\nb", "t", false},
      // Read as the transfer reads it: user info before the host, whatever a browser makes of it.
      {"http://127.0.0.1:3401\\@0.0.0.0:3402/ai", "t", false},
      {"http://127.0.0.1:3401\\@127.0.0.1:3402/ai", "t", false},
      {"https://user@api.example.org/ai", "t", false},
      {"https://user:secret@api.example.org/ai", "t", false},
      {"http://127.0.0.1:8080\\ai", "t", false},
  };
  for (const auto& c : cases) {
    const auto url = LibraryUrl::parse(c.url);
    EXPECT_EQ(url && may_send_bearer(*url, c.token), c.allowed) << c.url << " / " << c.token;
  }
}

TEST(BearerRuleTest, OnlyTheUsualSpellingOfALoopbackHostTakesATokenOverHttp) {
  const char* const refused[] = {
      // Leading zeros: kept as a name for the resolver when not octal, read as octal otherwise.
      "http://127.0.08.31:9/ai", "http://127.08.0.1/ai", "http://127.0.0.09/ai", "http://127.0.0.01/ai",
      "http://127.000.000.001/ai", "http://0127.0.0.1/ai",
      // Octal and hexadecimal parts, shorthands, one number for the whole address.
      "http://0177.0.0.1/ai", "http://0x7f.0.0.1/ai", "http://0X7F.0.0.1/ai", "http://127.0.0.0x1/ai",
      "http://127.1/ai", "http://127.0.1/ai", "http://2130706433/ai", "http://0x7f000001/ai",
      // A trailing dot makes a name.
      "http://127.0.0.1./ai", "http://localhost./ai",
      // IPv6 loopback in other spellings.
      "http://[0:0:0:0:0:0:0:1]/ai", "http://[::0001]/ai", "http://[::ffff:127.0.0.1]/ai",
  };
  for (const char* text : refused) {
    const auto url = LibraryUrl::parse(text);
    EXPECT_TRUE(url && !may_send_bearer(*url, "t")) << text;
    // Over https the spelling does not matter.
    const auto secure = LibraryUrl::parse(std::string("https") + (text + 4));
    EXPECT_TRUE(secure && may_send_bearer(*secure, "t")) << text;
  }
  for (const char* text : {"http://127.0.0.1/ai", "http://127.10.200.0:8/ai", "http://127.0.0.100/ai",
                           "http://LocalHost:9/ai", "http://[::1]/ai"}) {
    const auto url = LibraryUrl::parse(text);
    EXPECT_TRUE(url && may_send_bearer(*url, "t")) << text;
  }
}

}  // namespace
}  // namespace qz::net
