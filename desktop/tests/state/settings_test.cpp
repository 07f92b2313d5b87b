/*
 * Checks how read_settings turns environment variables into settings. The tests go through
 * read_with, which clears the listed variables, sets the given ones, reads the settings and clears
 * the variables again, so neither the shell nor an earlier test affects the result. The
 * expectations keep three states apart: absent, set but empty, and set to a value.
 */
#include "state/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

namespace qz {
namespace {

// A variable that read_settings looks at must be listed here, or a value from the developer's
// shell would reach the tests.
constexpr const char* kNames[] = {"QZ_PORT",        "QZ_HEADLESS",      "QZ_DESK_DATA",  "QZ_APP_ROOT", "QZ_SITE",
                                  "QZ_REMOTE",      "QZ_SCREEN",        "QZ_VOICE_CPU",  "QZ_NO_UPDATE",
                                  "QZ_UPDATE_URL",  "QZ_UPDATE_PUBKEY", "QZ_UPDATE_CA"};

// The settings read from exactly these variables (no program thread runs in this test).
Settings read_with(const std::map<std::string, std::string>& variables) {
  for (const char* name : kNames) unsetenv(name);
  for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
  Settings settings = read_settings();
  for (const char* name : kNames) unsetenv(name);
  return settings;
}

TEST(ReadSettings, NothingSetGivesTheBuiltInValues) {
  const Settings s = read_with({});
  EXPECT_FALSE(s.port);
  EXPECT_EQ(s.default_port, kDefaultPort);
  EXPECT_FALSE(s.headless);
  EXPECT_FALSE(s.law_data_dir);
  EXPECT_FALSE(s.app_root);
  EXPECT_EQ(s.site_base, kDefaultSiteBase);
  // With nothing set, the remote base is the built-in site with "/ai" added.
  EXPECT_EQ(s.remote_base, std::string(kDefaultSiteBase) + "/ai");
  EXPECT_FALSE(s.screen);
  EXPECT_FALSE(s.voice_cpu);
  EXPECT_TRUE(s.updates);
  EXPECT_FALSE(s.update_url || s.update_pubkey || s.update_ca);
}

TEST(ReadSettings, SwitchesCountWhenSetEvenEmpty) {
  const Settings s = read_with({{"QZ_HEADLESS", ""}, {"QZ_VOICE_CPU", ""}, {"QZ_NO_UPDATE", ""}, {"QZ_PORT", ""},
                                {"QZ_APP_ROOT", ""}, {"QZ_DESK_DATA", "/law"}, {"QZ_SCREEN", "2"}});
  EXPECT_TRUE(s.headless);
  EXPECT_TRUE(s.voice_cpu);
  EXPECT_FALSE(s.updates);
  // An empty port is kept as an empty string, which differs from the absent port of the test
  // above.
  EXPECT_EQ(s.port, "");
  EXPECT_EQ(s.app_root, std::filesystem::path());
  EXPECT_EQ(s.law_data_dir, std::filesystem::path("/law"));
  EXPECT_EQ(s.screen, "2");
}

// Changing QZ_SITE leaves the remote base at its built-in value. Empty text, spaces and a final
// slash are kept as given, while bytes that are not valid UTF-8, such as a lone \xc3, bring back
// the built-in base.
TEST(ReadSettings, ServiceBasesFollowTheirOwnVariables) {
  const std::string built_in_remote = std::string(kDefaultSiteBase) + "/ai";
  const struct {
    std::map<std::string, std::string> variables;
    std::string remote_base, site_base;
  } cases[] = {
      {{{"QZ_SITE", "http://127.0.0.1:9/site"}}, built_in_remote, "http://127.0.0.1:9/site"},
      {{{"QZ_REMOTE", ""}}, "", kDefaultSiteBase},
      {{{"QZ_REMOTE", " http://x/ "}, {"QZ_SITE", ""}}, " http://x/ ", ""},
      {{{"QZ_REMOTE", "http://x/\xff"}, {"QZ_SITE", "\xc3"}}, built_in_remote, kDefaultSiteBase},
  };
  for (const auto& c : cases) {
    const Settings s = read_with(c.variables);
    EXPECT_EQ(s.remote_base, c.remote_base);
    EXPECT_EQ(s.site_base, c.site_base);
  }
}

TEST(ReadSettings, UpdateValuesCountOnlyWhenNotEmpty) {
  EXPECT_FALSE(read_with({{"QZ_UPDATE_URL", ""}, {"QZ_UPDATE_PUBKEY", ""}, {"QZ_UPDATE_CA", ""}}).update_url);
  const Settings s = read_with({{"QZ_UPDATE_URL", "https://u/"}, {"QZ_UPDATE_PUBKEY", "a2V5"}, {"QZ_UPDATE_CA", "/ca"}});
  EXPECT_EQ(s.update_url, "https://u/");
  EXPECT_EQ(s.update_pubkey, "a2V5");
  EXPECT_EQ(s.update_ca, "/ca");
}

}  // namespace
}  // namespace qz
