#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "context/capability.h"
#include "fake_host.h"
#include "host/external_links.h"
#include "host/navigation.h"

namespace qz::host {
namespace {

// Records what the opener was asked; answers success for the URLs in `works`.
struct Opener {
  std::vector<std::string> asked;
  std::vector<std::string> works;
  ExternalLinks links() {
    return ExternalLinks([this](const std::string& url, const std::function<void(bool)>& done) {
      asked.push_back(url);
      done(std::find(works.begin(), works.end(), url) != works.end());
    });
  }
};

TEST(ExternalLinks, FallBackInOrder) {
  struct Case {
    std::string url;
    std::vector<std::string> works;
    std::vector<std::string> asked;
  } cases[] = {
      {"https://example.org/", {"https://example.org/"}, {"https://example.org/"}},
      {"https://t.me/zbot?start=abc", {}, {"https://t.me/zbot?start=abc", "tg://resolve?domain=zbot&start=abc",
                                           "microsoft-edge:https://t.me/zbot?start=abc"}},
      {"https://t.me/zbot?start=abc", {"tg://resolve?domain=zbot&start=abc"},
       {"https://t.me/zbot?start=abc", "tg://resolve?domain=zbot&start=abc"}},
      {"https://t.me/chan/42", {}, {"https://t.me/chan/42", "tg://resolve?domain=chan/42", "microsoft-edge:https://t.me/chan/42"}},
      {"https://t.me/", {}, {"https://t.me/", "tg://resolve?domain=", "microsoft-edge:https://t.me/"}},
      {"https://t.me/?a=b", {}, {"https://t.me/?a=b", "tg://resolve?domain=&a=b", "microsoft-edge:https://t.me/?a=b"}},
      {"HTTPS://t.me/zbot", {}, {"HTTPS://t.me/zbot", "microsoft-edge:HTTPS://t.me/zbot"}},
      {"https://t.mex/zbot", {}, {"https://t.mex/zbot", "microsoft-edge:https://t.mex/zbot"}},
  };
  for (const Case& c : cases) {
    Opener opener{{}, c.works};
    opener.links().open(c.url);
    EXPECT_EQ(opener.asked, c.asked) << c.url;
  }
}

TEST(ExternalLinks, EachFallBackWaitsForTheAnswerBeforeIt) {
  std::vector<std::string> asked;
  std::function<void(bool)> pending;
  const ExternalLinks links([&](const std::string& url, const std::function<void(bool)>& done) {
    asked.push_back(url);
    pending = done;
  });
  auto answer = [&](bool opened) { std::exchange(pending, nullptr)(opened); };
  links.open("https://t.me/zbot");
  EXPECT_EQ(asked, (std::vector<std::string>{"https://t.me/zbot"}));
  answer(false);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://t.me/zbot", "tg://resolve?domain=zbot"}));
  answer(true);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(pending);
}

TEST(Navigation, KeepsTheWindowsOnTheLocalPages) {
  struct Case {
    std::uint16_t port;
    const char* url;
    bool loads;
    bool opened_outside;
  } cases[] = {
      {3031, "http://127.0.0.1:3031/ui/memo.html", true, false},
      {3031, "http://127.0.0.1:3031/desk/bubble.html", true, false},
      {3031, "http://127.0.0.1:3031/uikit", true, false},
      {3031, "http://127.0.0.1:3031/api", false, false},
      {3031, "http://127.0.0.1:3032/ui/", false, true},
      {3031, "https://example.org/x", false, true},
      {3031, "http://localhost:3031/ui/", false, true},
      {3031, "tg://resolve?domain=x", false, false},
      {3031, "about:blank", false, false},
      {80, "http://127.0.0.1/ui/", true, false},  // no port in the URL: the scheme's 80
      {3031, "http://127.0.0.1/ui/", false, true},
      {443, "https://127.0.0.1/ui/", true, false},
      // Hostile addresses: the decision follows the host and path a browser would load.
      {3031, "http://127.0.0.1:3031@evil.example/ui/", false, true},
      {3031, "http://evil.example\\@127.0.0.1:3031/ui/", false, true},
      {3031, "HTTP://127.0.0.1:3031/ui/", true, false},
      {3031, "http://[::1]:3031/ui/", false, true},
      {3031, "http://127.0.0.1.:3031/ui/", false, true},
      {3031, "http://127%2E0%2E0%2E1:3031/ui/", false, true},
      {3031, "http://127.0.0.1:3031/ui/../api/status", false, false},
      {3031, "http://127.0.0.1:3031/ui/%2e%2e/api/status", false, false},
  };
  for (const Case& c : cases) {
    Opener opener;
    EXPECT_EQ(navigation_filter(c.port, c.url, opener.links()), c.loads) << c.url;
    EXPECT_EQ(!opener.asked.empty(), c.opened_outside) << c.url;
  }
}

TEST(Capability, GrantsOnlyTheThreeWindowsOnTheLocalServer) {
  const std::uint16_t port = 51234;
  struct Case {
    const char* key;
    const char* window;
    const char* url;
    bool allowed;
  } cases[] = {
      {"plugin:window|start_dragging", "main", "http://127.0.0.1:51234/ui/", true},
      {"plugin:window|start_resize_dragging", "memo", "http://127.0.0.1:51234/ui/memo.html", true},
      {"plugin:event|listen", "bubble", "http://127.0.0.1:51234/desk/bubble.html?x#y", true},
      {"ring", "main", "http://127.0.0.1:51234/ui/", true},
      {"memo", "memo", "http://127.0.0.1:51234/ui/memo.html", true},
      {"ring", "Main", "http://127.0.0.1:51234/ui/", false},
      {"ring", "other", "http://127.0.0.1:51234/ui/", false},
      {"ring", "main", "http://localhost:51234/ui/", false},
      {"ring", "main", "https://127.0.0.1:51234/ui/", false},
      {"ring", "main", "http://127.0.0.2:51234/ui/", false},
      {"ring", "main", "http://127.0.0.1:51235/ui/", false},  // another local port
      {"ring", "main", "http://127.0.0.1/ui/", false},
      {"plugin:window|set_size", "main", "http://127.0.0.1:51234/ui/", false},
      {"plugin:window|close", "main", "http://127.0.0.1:51234/ui/", false},
      {"close", "main", "http://127.0.0.1:51234/ui/", true},
      {"plugin:app|exit", "main", "http://127.0.0.1:51234/ui/", false},
      {"plugin:opener|open_url", "main", "http://127.0.0.1:51234/ui/", false},
      {"plugin:updater|check", "main", "http://127.0.0.1:51234/ui/", false},
      {"open_url", "main", "http://127.0.0.1:51234/ui/", true},
      {"nope", "main", "http://127.0.0.1:51234/ui/", false},
      // Hostile page addresses never pass for the local server.
      {"ring", "main", "http://127.0.0.1:51234@evil.example/ui/", false},
      {"ring", "main", "http://127.0.0.1:51234:x@evil.example:51234/ui/", false},
      {"ring", "main", "http://evil.example\\@127.0.0.1:51234/ui/", false},
      {"ring", "main", "http://evil.example@127.0.0.1:51234/ui/", true},
      {"ring", "main", "HTTP://127.0.0.1:51234/ui/", true},
      {"ring", "main", "http://[::1]:51234/ui/", false},
      {"ring", "main", "http://[::ffff:127.0.0.1]:51234/ui/", false},
      {"ring", "main", "http://127.0.0.1.:51234/ui/", false},
      {"ring", "main", "http://127%2E0%2E0%2E1:51234/ui/", false},
      {"ring", "main", "http://127.0.0.1:051234/ui/", true},
  };
  for (const Case& c : cases) {
    const auto grants = context::grants_for_call(c.key, c.window, c.window, context::Caller{false, c.url}, port);
    EXPECT_EQ(!grants.empty(), c.allowed) << c.key << " " << c.window << " " << c.url;
  }
  // The event keys hold their pair twice; a local caller matches the local grants only.
  EXPECT_EQ(context::grants_for_call("plugin:event|emit", "main", "main", {false, "http://127.0.0.1:80/"}, 80).size(), 2u);
  EXPECT_EQ(context::grants_for_call("plugin:event|emit", "main", "main", {true, ""}, 80).size(), 2u);
  EXPECT_EQ(context::acl_refusal("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");

  const auto& allowed = context::window_capability().allowed;
  size_t grants = 0;
  for (const auto& [key, list] : allowed) {
    grants += list.size();
    for (const auto& grant : list) EXPECT_EQ(grant.window_patterns, (std::vector<std::string>{"bubble", "main", "memo"}));
  }
  EXPECT_EQ(allowed.size(), 108u);
  EXPECT_EQ(grants, 224u);
}

}  // namespace
}  // namespace qz::host
