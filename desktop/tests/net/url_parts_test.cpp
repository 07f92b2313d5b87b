// The URL parts that the command grants and the navigation rule decide on, read from hostile text.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The library's reading of scheme, host and port (its default port when none is given); nothing
// when it does not take the text.
struct LibraryReading {
  std::string scheme, host, port;
};
std::optional<LibraryReading> library_reading(const std::string& text) {
  CURLU* url = curl_url();
  std::optional<LibraryReading> reading;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    LibraryReading r;
    bool whole = true;
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &r.scheme}, {CURLUPART_HOST, &r.host}, {CURLUPART_PORT, &r.port}}) {
      char* value = nullptr;
      whole = whole && curl_url_get(url, part, &value, CURLU_DEFAULT_PORT) == CURLUE_OK && value;
      if (value) *out = value;
      curl_free(value);
    }
    if (whole) reading = r;
  }
  curl_url_cleanup(url);
  return reading;
}

TEST(UrlParts, TheLibraryReadsTheLocalServersUrlsAlikeOrNotAtAllButForTheEnginesOwnSpellings) {
  // What the grants take as the local server's page (http, 127.0.0.1, its port). The library reads
  // the same server or refuses the text; the spellings only an engine takes (a backslash before
  // the user info's "@") it reads as another host, which is why the window code has its own
  // reader and never hands such a URL to the library.
  enum class Reading { alike, refused, other };
  struct Case {
    const char* url;
    Reading library;
  } const cases[] = {
      {"http://127.0.0.1:51234/ui/", Reading::alike},
      {"http://127.0.0.1:51234/ui/?host=qt#top", Reading::alike},
      {"HTTP://127.0.0.1:51234/UI/", Reading::alike},
      {"http://evil.example@127.0.0.1:51234/ui/", Reading::alike},
      {"http://127.0.0.1:51234/ui/../api/x", Reading::alike},
      {"http://127.0.0.1:51234/ui/%2e%2E/api", Reading::alike},
      {"http://127.0.0.1:51234?@evil.example/", Reading::alike},
      {"http://127.0.0.1:51234#@evil.example/", Reading::alike},
      {"http://127.0.0.1:0051234/", Reading::alike},
      {"http://127.0.0.1:51234/desk/bubble.html", Reading::alike},
      {"http://a@b@127.0.0.1:51234/", Reading::refused},
      {"http://127.0.0.1:51234\\@evil.example/", Reading::other},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url && url->scheme == "http" && url->host == "127.0.0.1" && url->port == 51234) << c.url;
    const auto library = library_reading(c.url);
    const Reading read = !library ? Reading::refused
                         : library->scheme == "http" && library->host == "127.0.0.1" && std::stoi(library->port) == 51234
                             ? Reading::alike
                             : Reading::other;
    EXPECT_EQ(read, c.library) << c.url;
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
