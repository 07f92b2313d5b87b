// Saving the memo page and showing it, with and without a user profile folder.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

namespace fs = std::filesystem;

// The name goes into the query as given, so callers pass plain ASCII names; names that need
// escaping are sent through percent_encode in the case table instead.
RawResponse save(const RunningServer& server, const std::string& name, const std::string& body) {
  return http_request(server.port(), "POST", "/ui/memo/save?name=" + name, {}, body);
}

std::string path_body(const fs::path& path) { return R"({"path":")" + path.string() + R"("})"; }

// The program's home, so that the platform's Downloads folder is the home's.
std::vector<std::pair<std::string, std::string>> home_env(const fs::path& home) {
  // XDG_CONFIG_HOME is moved too, so that the user-dirs settings of the account running the tests
  // cannot name another Downloads folder.
  return {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}};
}

TEST(MemoRoutesTest, SavesIntoTheHomeDownloadsUnderACleanedName) {
  TempDir dir;
  write_file(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  const auto downloads = dir.path() / "profile" / "Downloads";
  // Creates Downloads and, inside it, a folder that occupies the name taken.html for the failing
  // save further down.
  fs::create_directories(downloads / "taken.html");
  RunningServer server({dir.path() / "law", dir.path() / "root", home_env(dir.path() / "profile")});

  const auto shown_first = http_request(server.port(), "POST", "/ui/memo/show", {}, "");
  EXPECT_EQ(shown_first.status, 200);
  EXPECT_EQ(shown_first.body, R"({"ok":true})");

  // Unwanted characters go first, then outer spaces, then outer dots, each once: "../../x" loses
  // its slashes, becomes "....x" and ends as "x". In the отчёт case the spaces inside the outer
  // dots survive for the same reason. Dots in the middle stay, names stop at 80 characters, and
  // the last of several name parameters wins. A name with nothing left is refused.
  struct Case {
    std::string query;
    std::string file;  // empty: refused
  } const cases[] = {
      {"name=" + percent_encode("Памятка Lumora 16.12.2026"), "Памятка Lumora 16.12.2026.html"},
      {"name=" + percent_encode("../../x"), "x.html"},
      {"name=" + percent_encode("a:b*c?"), "abc.html"},
      {"name=" + percent_encode("  .. отчёт №5 ..  "), " отчёт 5 .html"},
      {"name=" + percent_encode("a\x01\x7f" "b\n-_"), "ab-_.html"},
      {"name=" + percent_encode(std::string("mid\0dle", 7)), "middle.html"},
      {"name=" + std::string(100, 'z'), std::string(80, 'z') + ".html"},
      {"name=" + percent_encode("Ⅻ ٣ ²"), "Ⅻ ٣ ².html"},
      {"name=y&name=" + percent_encode("last"), "last.html"},
      {"", ""},
      {"name=", ""},
      {"name", ""},
      {"name=....", ""},
      {"name=+++", ""},
      {"name=" + percent_encode("/\\/"), ""},
      {"name=" + percent_encode("😀😀"), ""},
  };
  for (const auto& c : cases) {
    // The query is part of the body, so each accepted case has its own content and a file left by
    // another case cannot pass the check.
    const std::string body = "<html>" + c.query + "</html>";
    const auto r = http_request(server.port(), "POST", "/ui/memo/save?" + c.query, {}, body);
    if (c.file.empty()) {
      EXPECT_EQ(r.status, 400) << c.query;
      EXPECT_EQ(r.body, R"({"detail":"name"})") << c.query;
      continue;
    }
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body, path_body(downloads / c.file)) << c.query;
    EXPECT_EQ(read_text(downloads / c.file), body) << c.query;
    EXPECT_EQ(r.header("cache-control"), "no-store");
  }
  // Nothing but the named files was written, and nothing outside the folder.
  std::size_t files = 0;
  // A bool adds 0 or 1, so the folder taken.html is not counted; the nine accepted cases each
  // leave one file.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "profile")) files += entry.is_regular_file();
  EXPECT_EQ(files, 9u);
  EXPECT_FALSE(fs::exists(dir.path() / "root" / "data" / "x.html"));

  // Saving again replaces the whole file.
  ASSERT_EQ(save(server, "x", "short").status, 200);
  // The new text is shorter than the old one, so a write that did not truncate would show leftover
  // bytes here.
  EXPECT_EQ(read_text(downloads / "x.html"), "short");

  // A link at the name is replaced by the memo; what it pointed to is left alone.
  write_file(dir.path() / "elsewhere.txt", "keep");
  fs::create_symlink(dir.path() / "elsewhere.txt", downloads / "link.html");
  ASSERT_EQ(save(server, "link", "memo").status, 200);
  // is_symlink looks at the link itself, while read_text would follow it and could not tell the
  // two apart.
  EXPECT_FALSE(fs::is_symlink(downloads / "link.html"));
  EXPECT_EQ(read_text(downloads / "link.html"), "memo");
  EXPECT_EQ(read_text(dir.path() / "elsewhere.txt"), "keep");

  // A file name taken by a folder: the system's error, and the last saved path stays.
  const auto failed = save(server, "taken", "body");
  EXPECT_EQ(failed.status, 500);
  // The custom delimiter x is needed because the message contains a closing bracket followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(failed.body, R"x({"detail":"Is a directory (os error 21)"})x");
  for (const auto& entry : fs::directory_iterator(downloads)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file left: " << entry.path();
  }

  // The body must be UTF-8 text.
  const auto binary = save(server, "bin", std::string("\xff\xfe", 2));
  EXPECT_EQ(binary.status, 400);
  EXPECT_FALSE(fs::exists(downloads / "bin.html"));

  const auto shown = http_request(server.port(), "POST", "/ui/memo/show", {}, "");
  EXPECT_EQ(shown.body, R"({"ok":true})");
  EXPECT_EQ(http_request(server.port(), "GET", "/ui/memo/save?name=x").status, 405);
}

TEST(MemoRoutesTest, WithoutAHomeDownloadsFolderTheAppRootDataFolderIsUsed) {
  TempDir dir;
  write_file(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  fs::create_directories(dir.path() / "profile");
  const auto data = dir.path() / "root" / "data";
  // Three ways to have no usable home folder: a profile without Downloads, an empty HOME and a
  // relative HOME. Each needs its own server, since the environment is given at start.
  for (const auto& env : std::vector<std::vector<std::pair<std::string, std::string>>>{
           home_env(dir.path() / "profile"), {{"HOME", ""}}, {{"HOME", "relative"}}}) {
    RunningServer server({dir.path() / "law", dir.path() / "root", env});
    const auto r = save(server, "memo", "<p>Памятка</p>");
    EXPECT_EQ(r.status, 200) << env.size();
    EXPECT_EQ(r.body, path_body(data / "memo.html"));
    EXPECT_EQ(read_text(data / "memo.html"), "<p>Памятка</p>");
    // Otherwise the next round could pass on this round's file.
    fs::remove(data / "memo.html");
  }
  // Falling back must not create the missing folder either.
  EXPECT_FALSE(fs::exists(dir.path() / "profile" / "Downloads"));
}

}  // namespace
}  // namespace qz::testing
