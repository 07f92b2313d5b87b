/*
 * Checks how the program's state is put together from the law folder, the app folder and the
 * settings. The server list is first read alone, from folders with one servers.json or none; then
 * whole states are built and their fields compared. The app root is shared by the whole process,
 * so the fixture sets it before each build and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "state/app_state.h"
#include "platform/app_root.h"
#include "support/running_server.h"

namespace qz {
namespace {

// The list is taken whole or not at all: one number among the texts empties it. A byte order mark
// or text after the JSON also gives an empty list, which looks the same as a missing file, and of
// two "laws" keys the later one counts.
TEST(ServerList, TakesOnlyAnArrayOfTexts) {
  struct Case {
    const char* content;  // nullptr: no file
    std::vector<std::string> servers;
  } const cases[] = {
      {R"({"laws":["server_15_Lumora","server_3_Tarbelia"],"ai":[]})", {"server_15_Lumora", "server_3_Tarbelia"}},
      {R"({"laws":[]})", {}},
      {R"({"laws":["a",1]})", {}},
      {R"({"laws":"a"})", {}},
      {R"({"servers":["a"]})", {}},
      {R"(["a"])", {}},
      {R"({"laws":["a"]} x)", {}},
      {"\xEF\xBB\xBF{\"laws\":[\"a\"]}", {}},
      {R"({"laws":["a"],"laws":["b"]})", {"b"}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.content) testing::write_file(dir.path() / "servers.json", c.content);
    EXPECT_EQ(read_server_list(dir.path()), c.servers) << (c.content ? c.content : "<none>");
  }
}

class BuildAppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_app_root_dir(root.path());
    testing::write_file(law.path() / "servers.json", R"({"laws":["server_15_Lumora"]})");
  }
  void TearDown() override { platform::set_app_root_dir(std::nullopt); }
  testing::TempDir root;
  testing::TempDir law;
};

TEST_F(BuildAppStateTest, FillsTheFields) {
  // Neither this folder nor its parent was made by the test, so the check below shows that
  // building the state creates both.
  const auto app_dir = root.path() / "data" / "nested";
  const auto state = build_app_state(law.path(), app_dir, 4321);
  EXPECT_EQ(state->law_data_dir, law.path());
  EXPECT_TRUE(std::filesystem::is_directory(app_dir));
  EXPECT_EQ(state->servers, std::vector<std::string>{"server_15_Lumora"});
  EXPECT_EQ(state->port.load(), 4321);
  EXPECT_EQ(state->device_id.size(), 32u);
  EXPECT_EQ(state->engines.law_data_dir, law.path());
  EXPECT_FALSE(state->engines.model_failed.load());
  ASSERT_NE(state->http, nullptr);
  EXPECT_EQ(state->http->default_timeout(), std::chrono::seconds(180));
}

TEST_F(BuildAppStateTest, TakesTheServicesTheClientLimitAndTheUpdateSwitchFromTheSettings) {
  // Built without settings to pin the defaults. The second state uses the same folders and port,
  // so its differences come from the settings alone.
  const auto built_in = build_app_state(law.path(), root.path() / "data", 1);
  EXPECT_EQ(built_in->remote_base, std::string(kDefaultSiteBase) + "/ai");
  EXPECT_EQ(built_in->site_base, kDefaultSiteBase);
  EXPECT_TRUE(built_in->updates_enabled);
  Settings settings;
  settings.remote_base = "http://127.0.0.1:9/ai";
  settings.site_base = "http://127.0.0.1:9";
  settings.updates = false;
  settings.endpoints = {.servers_api_base = "http://127.0.0.1:9/api", .wiki_base = "http://127.0.0.1:9/wiki",
                        .default_http_timeout = std::chrono::seconds(5)};
  const auto state = build_app_state(law.path(), root.path() / "data", 1, settings);
  EXPECT_EQ(state->remote_base, "http://127.0.0.1:9/ai");
  EXPECT_EQ(state->site_base, "http://127.0.0.1:9");
  EXPECT_FALSE(state->updates_enabled);
  EXPECT_EQ(state->endpoints.servers_api_base, "http://127.0.0.1:9/api");
  EXPECT_EQ(state->endpoints.wiki_base, "http://127.0.0.1:9/wiki");
  EXPECT_EQ(state->http->default_timeout(), std::chrono::seconds(5));
}

}  // namespace
}  // namespace qz
