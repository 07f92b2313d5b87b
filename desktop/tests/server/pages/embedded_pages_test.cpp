// The embedded page files and the frame routes, through the real program.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "server/pages/embedded_assets.h"
#include "server/pages/embedded_files.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// Names are compared exactly: "App.js" is not "app.js". qwebchannel.js is looked up in the
// separate table of frame files.
TEST(EmbeddedFiles, TableIsSortedAndHoldsThePageFolder) {
  const auto table = server::embedded_page_files();
  // The count is fixed on purpose in this check: adding or removing a page file means changing it
  // here too.
  EXPECT_EQ(table.size(), 58u);
  // Names must stand in ascending byte order, which is how string comparison orders them.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  ASSERT_NE(server::find_embedded_file(table, "srv/ru10.svg"), nullptr);
  EXPECT_EQ(server::find_embedded_file(table, "srv/ru19.svg"), nullptr);
  EXPECT_EQ(server::find_embedded_file(table, "App.js"), nullptr);
  EXPECT_NE(server::find_embedded_file(server::embedded_frame_files(), "qwebchannel.js"), nullptr);
}

// Only the text after the last dot of the last component counts, in any letter case. "dir.js/file"
// therefore has no type of its own, and a lone leading dot, as in ".hidden", starts no extension,
// while ".a.css" does have one. Unknown or absent extensions fall back to
// application/octet-stream.
TEST(EmbeddedFiles, ContentTypeFollowsTheLastComponent) {
  struct Case {
    const char* path;
    const char* type;
  } const cases[] = {
      {"app.js", "text/javascript"},      {"app.CSS", "text/css"},          {"index.html", "text/html"},
      {"srv/ru7.svg", "image/svg+xml"},   {"srv\\ru7.svg", "image/svg+xml"}, {"sv.png", "image/png"},
      {"raccoon.webp", "image/webp"},     {"servers.json", "application/json"},
      {"..", "application/octet-stream"}, {"a/..", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {".hidden", "application/octet-stream"},
      {"file.", "application/octet-stream"}, {"x.unknownext", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"}, {".a.css", "text/css"},
  };
  for (const auto& c : cases) EXPECT_EQ(server::content_type_for_path(c.path), c.type) << c.path;
}

// Two programs run side by side, one with a servers.json and one whose data folder is never
// created, so both forms of the servers script can be asked for without a restart. Each has its
// own root folder, which keeps their files apart.
class EmbeddedRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    // Spacing and key order are deliberately untidy, so the script test can tell a re-serialised
    // answer from a copied one.
    write_file(dir->path() / "law" / "servers.json", R"({ "laws": ["server_15_Lumora"],
      "ai": [] , "_comment": "x"})");
    with_file = new RunningServer({dir->path() / "law", dir->path() / "root", {}});
    without_file = new RunningServer({dir->path() / "empty", dir->path() / "root2", {}});
  }
  static void TearDownTestSuite() {
    // Both servers are deleted before the directory that holds their paths.
    delete with_file;
    delete without_file;
    delete dir;
  }
  static inline TempDir* dir = nullptr;
  static inline RunningServer* with_file = nullptr;
  static inline RunningServer* without_file = nullptr;
};

// The path below /ui/ is decoded once and then looked up by exact name. "%5C" becomes a backslash,
// which is taken as a slash, so that row finds srv/ru7.svg. Dot components are not resolved:
// "./app.js" and "%2E%2E/app.js" are 404 although app.js exists.
TEST_F(EmbeddedRoutesTest, ServesPageFilesByExactPath) {
  const auto table = server::embedded_page_files();
  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* entry;  // the entry whose bytes come back
  } const cases[] = {
      {"/ui/app.js", 200, "text/javascript", "app.js"},
      {"/ui/app/nav.js", 200, "text/javascript", "app/nav.js"},
      {"/ui/addresses.js", 200, "text/javascript", "addresses.js"},
      {"/ui/srv/ru7.svg", 200, "image/svg+xml", "srv/ru7.svg"},
      {"/ui/srv%5Cru7.svg", 200, "image/svg+xml", "srv/ru7.svg"},
      {"/ui/servers.json", 200, "application/json", "servers.json"},
      {"/ui/raccoon.webp", 200, "image/webp", "raccoon.webp"},
      {"/ui/", 200, "text/html", "index.html"},
      {"/ui/index.html", 200, "text/html", "index.html"},
      {"/ui/App.js", 404, "application/json", nullptr},
      {"/ui/srv/ru19.svg", 404, "application/json", nullptr},
      {"/ui/./app.js", 404, "application/json", nullptr},
      {"/ui/%2E%2E/app.js", 404, "application/json", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = http_request(with_file->port(), "GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("content-type"), c.type) << c.target;
    EXPECT_EQ(r.header("cache-control"), "no-store") << c.target;
    // The body is compared with the table linked into this test, so a served file must match its
    // entry byte for byte.
    if (c.entry != nullptr) {
      const auto* file = server::find_embedded_file(table, c.entry);
      // The lookup has to succeed before its bytes are read, or a missing entry would crash the
      // whole test program.
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(r.body, file->bytes) << c.target;
    } else {
      EXPECT_EQ(r.body, R"({"detail":"Not Found"})") << c.target;
    }
  }
}

// A path that cannot be decoded is a bad request, not a missing file: "%ZZ" is no hex escape, and
// "%FF" decodes to a byte that is not valid UTF-8.
TEST_F(EmbeddedRoutesTest, RefusesBadPathsAndOtherMethods) {
  EXPECT_EQ(http_request(with_file->port(), "GET", "/ui/%ZZ").status, 400);
  EXPECT_EQ(http_request(with_file->port(), "GET", "/ui/%FF.js").status, 400);
  const auto post = http_request(with_file->port(), "POST", "/ui/app.js");
  EXPECT_EQ(post.status, 405);
  // value_or turns an absent header into an empty string, so the check fails cleanly instead of
  // reading an empty optional.
  EXPECT_NE(post.header("allow").value_or("").find("GET"), std::string::npos);
  const auto head = http_request(with_file->port(), "HEAD", "/ui/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

// The file is parsed and written out again: whitespace goes and keys are sorted by byte, which
// puts "_comment" before "ai" because "_" is 0x5F and "a" is 0x61.
TEST_F(EmbeddedRoutesTest, ServersScriptComesFromTheDataFolder) {
  const auto r = http_request(with_file->port(), "GET", "/ui/servers.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/javascript");
  EXPECT_EQ(r.body, R"(window.SERVERS = {"_comment":"x","ai":[],"laws":["server_15_Lumora"]};)");
  // Without the file the script still answers 200 with an empty object, so a page that loads it
  // always finds window.SERVERS defined.
  const auto empty = http_request(without_file->port(), "GET", "/ui/servers.js");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "window.SERVERS = {};");
}

TEST_F(EmbeddedRoutesTest, FramePages) {
  const auto bubble = http_request(with_file->port(), "GET", "/desk/bubble.html");
  EXPECT_EQ(bubble.status, 200);
  EXPECT_EQ(bubble.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(bubble.body.find("id=\"b\""), std::string::npos);
  // This path also lies below /ui/, but it comes with application/javascript, whereas the page
  // files have text/javascript.
  const auto shim = http_request(with_file->port(), "GET", "/ui/qwebchannel.js");
  EXPECT_EQ(shim.status, 200);
  EXPECT_EQ(shim.header("content-type"), "application/javascript");
  EXPECT_NE(shim.body.find("QWebChannel"), std::string::npos);
  const auto root = http_request(with_file->port(), "GET", "/ui");
  EXPECT_EQ(root.status, 308);
  EXPECT_EQ(root.header("location"), "/ui/");
  const auto bare = http_request(with_file->port(), "GET", "/");
  EXPECT_EQ(bare.status, 307);
  EXPECT_EQ(bare.header("location"), "/ui/?host=qt");
  // Only GET is redirected from an unknown path; HEAD gets 404 here, and so does POST below
  // /desk/.
  EXPECT_EQ(http_request(with_file->port(), "HEAD", "/elsewhere").status, 404);
  EXPECT_EQ(http_request(with_file->port(), "POST", "/desk/other").status, 404);
}

}  // namespace
}  // namespace qz::testing
