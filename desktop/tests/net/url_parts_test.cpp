// The URL parts that the command grants and the navigation rule decide on, read from hostile text.
#include <gtest/gtest.h>

#include "net/url_parts.h"

namespace qz::net {
namespace {

struct Expected {
  const char* scheme;
  const char* host;
  int port;  // 0: none
  const char* path;
};

TEST(UrlParts, ReadsTheHostAPageWouldReallyLoad) {
  struct Case {
    const char* url;
    Expected parts;
  } const cases[] = {
      {"http://127.0.0.1:51234/ui/", {"http", "127.0.0.1", 51234, "/ui/"}},
      // User info: everything before the last "@" of the authority is not the host.
      {"http://127.0.0.1:51234@evil.example/ui/", {"http", "evil.example", 0, "/ui/"}},
      {"http://127.0.0.1:51234:x@evil.example:8080/", {"http", "evil.example", 8080, "/"}},
      {"http://evil.example@127.0.0.1:51234/ui/", {"http", "127.0.0.1", 51234, "/ui/"}},
      {"http://a@b@127.0.0.1:51234/", {"http", "127.0.0.1", 51234, "/"}},
      // Backslashes are slashes in http(s) URLs, so the host ends at the first one.
      {"http://evil.example\\@127.0.0.1:51234/", {"http", "evil.example", 0, "/@127.0.0.1:51234/"}},
      {"http:\\\\127.0.0.1:51234\\ui\\", {"http", "127.0.0.1", 51234, "/ui/"}},
      {"http://127.0.0.1:51234\\@evil.example/", {"http", "127.0.0.1", 51234, "/@evil.example/"}},
      // Upper case scheme and host read as lower case.
      {"HTTP://127.0.0.1:51234/UI/", {"http", "127.0.0.1", 51234, "/UI/"}},
      {"hTTps://EVIL.Example/", {"https", "evil.example", 0, "/"}},
      // IPv6 literals keep their brackets and never read as 127.0.0.1.
      {"http://[::1]:51234/ui/", {"http", "[::1]", 51234, "/ui/"}},
      {"http://[::ffff:127.0.0.1]:51234/", {"http", "[::ffff:127.0.0.1]", 51234, "/"}},
      // A trailing dot and percent-encoded dots stay in the host, so it is not 127.0.0.1.
      {"http://127.0.0.1.:51234/ui/", {"http", "127.0.0.1.", 51234, "/ui/"}},
      {"http://127%2E0%2E0%2E1:51234/ui/", {"http", "127%2e0%2e0%2e1", 51234, "/ui/"}},
      // Dot segments, plain or percent-encoded, are resolved before the path is read.
      {"http://127.0.0.1:51234/ui/../api/x", {"http", "127.0.0.1", 51234, "/api/x"}},
      {"http://127.0.0.1:51234/ui/%2e%2E/api", {"http", "127.0.0.1", 51234, "/api"}},
      {"http://127.0.0.1:51234/ui/.%2e/.%2E/../api", {"http", "127.0.0.1", 51234, "/api"}},
      {"http://127.0.0.1:51234/desk/./%2e/bubble.html", {"http", "127.0.0.1", 51234, "/desk/bubble.html"}},
      {"http://127.0.0.1:51234/ui/..", {"http", "127.0.0.1", 51234, "/"}},
      {"http://127.0.0.1:51234/ui/%2e", {"http", "127.0.0.1", 51234, "/ui/"}},
      {"http://127.0.0.1:51234/ui/..x/", {"http", "127.0.0.1", 51234, "/ui/..x/"}},
      // Tabs and line breaks anywhere are dropped, as a browser drops them.
      {" \thttp://127.0.0.1:51\n234/ui/\r\n", {"http", "127.0.0.1", 51234, "/ui/"}},
      {"http://127.0.0.1:51234\t@evil.example/", {"http", "evil.example", 0, "/"}},
      // Query and fragment end the authority.
      {"http://127.0.0.1:51234?@evil.example/", {"http", "127.0.0.1", 51234, "/"}},
      {"http://127.0.0.1:51234#@evil.example/", {"http", "127.0.0.1", 51234, "/"}},
      // Ports: the scheme's default reads as none, leading zeros count for nothing.
      {"http://127.0.0.1:80/", {"http", "127.0.0.1", 0, "/"}},
      {"https://127.0.0.1:443", {"https", "127.0.0.1", 0, "/"}},
      {"http://127.0.0.1:0051234/", {"http", "127.0.0.1", 51234, "/"}},
      {"http://127.0.0.1:/ui/", {"http", "127.0.0.1", 0, "/ui/"}},
      {"http:///127.0.0.1:51234/", {"http", "127.0.0.1", 51234, "/"}},
      {"tg://resolve?domain=x", {"tg", "resolve", 0, ""}},
      {"about:blank", {"about", "", 0, "blank"}},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->scheme, c.parts.scheme) << c.url;
    EXPECT_EQ(url->host, c.parts.host) << c.url;
    EXPECT_EQ(url->port.value_or(0), c.parts.port) << c.url;
    EXPECT_EQ(url->path, c.parts.path) << c.url;
  }
}

TEST(UrlParts, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* text : {"", "/ui/", "127.0.0.1:51234", "1http://x/", "ht tp://x/", "http://", "http://:51234/",
                           "http://[::1/", "http://[::1]x/", "http://127.0.0.1:65536/", "http://127.0.0.1:51234x/",
                           "http://127.0.0.1:5123 4/", "http://127.0.0.1:-1/", "http://127.0.0.1:+80/"}) {
    EXPECT_FALSE(parse_url(text)) << text;
  }
}

TEST(UrlParts, WithPathKeepsOnlySchemeHostAndPort) {
  EXPECT_EQ(with_path("http://u:p@127.0.0.1:51234/ui/?q=1#x", "/ui/memo.html"),
            "http://127.0.0.1:51234/ui/memo.html");
  EXPECT_EQ(with_path("HTTP://127.0.0.1:80/x", "/y"), "http://127.0.0.1/y");
  EXPECT_FALSE(with_path("about:blank", "/y"));
  EXPECT_FALSE(with_path("not a url", "/y"));
}

}  // namespace
}  // namespace qz::net
