/*
 * Drives the application-control HTTP routes of a server started inside the test: the update
 * state, the autostart switch and the show request. Replies are compared as whole JSON strings, so
 * key order and number format count too. The autostart test depends on its order, as later
 * requests start from the files that earlier ones left in the temporary home.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// Sends the server's own origin with the body and returns the reply's body alone; a test that
// needs the status calls http_request itself.
std::string post(std::uint16_t port, const std::string& target, const std::string& body) {
  return http_request(port, "POST", target,
                      {"Origin: http://127.0.0.1:" + std::to_string(port), "Content-Type: text/plain"}, body)
      .body;
}

TEST(AppControlRoutes, UpdateStateReportsTheSwitchAndTheVersion) {
  TempDir data, root;
  for (const auto& [env, enabled] : std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, bool>>{
           {{{"QZ_NO_UPDATE", ""}}, false}, {{}, true}}) {
    // The environment is fixed at construction, so each case gets its own server, which ends
    // before the next one opens the same directories.
    RunningServer server({data.path(), root.path(), env});
    const auto reply = http_request(server.port(), "GET", "/ui/update");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                              R"(,"new_version":"","progress":0.0,"state":"idle","version":")" + QZ_VERSION_VALUE + R"("})");
  }
}

TEST(AppControlRoutes, AutostartSwitchRecordsTheChoice) {
  TempDir data, root, home;
  // HOME points into a temporary directory, so the entry and the marker are expected there and not
  // in the real user's home.
  RunningServer server({data.path(), root.path(), {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}}});
  const auto entry = home.path() / ".config/autostart/zumbrix5-ai.desktop";
  const auto marker = home.path() / ".config/zumbrix5/autostart_chosen";
  EXPECT_EQ(http_request(server.port(), "GET", "/ui/autostart").body, R"({"on":false})");
  // A body that is not UTF-8 is refused before anything is marked or changed.
  const auto refused = http_request(server.port(), "POST", "/ui/autostart",
                                    {"Origin: http://127.0.0.1:" + std::to_string(server.port())}, "1\xff");
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(post(server.port(), "/ui/autostart", "0"), R"({"ok":false,"on":false})") << "nothing to delete";
  EXPECT_TRUE(std::filesystem::exists(marker)) << "every switch records the choice";
  EXPECT_EQ(post(server.port(), "/ui/autostart", " 1\r\n"), R"({"ok":true,"on":true})");
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(http_request(server.port(), "GET", "/ui/autostart").body, R"({"on":true})");
  for (const char* off : {"true", "on", ""}) {
    // Switched on first, since switching off answers ok only with an entry to delete, as the first
    // "0" above showed.
    post(server.port(), "/ui/autostart", "1");
    EXPECT_EQ(post(server.port(), "/ui/autostart", off), R"({"ok":true,"on":false})") << off;
  }
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Headless: /ui/show only answers.
  EXPECT_EQ(post(server.port(), "/ui/show", "x"), R"({"alive":true,"ok":true})");
}

}  // namespace
}  // namespace qz::testing
