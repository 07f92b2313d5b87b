#include <gtest/gtest.h>

#include "fake_host.h"
#include "host/memo_window.h"

namespace qz::host {
namespace {

using testing::FakeHost;

class MemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& main = host.add("main", {1444, 24}, {452, 720});
    main.url = "http://127.0.0.1:4321/ui/?host=qt#top";
    host.add("bubble", {-30000, -30000}, {56, 56});
  }
  FakeHost host;
};

TEST_F(MemoWindowTest, FirstToggleBuildsParksAndPlacesItLeftOfMain) {
  toggle_memo_window(host);
  ASSERT_EQ(host.created.size(), 1u);
  const WindowSpec& spec = host.created[0];
  EXPECT_EQ(spec.url, "http://127.0.0.1:4321/ui/memo.html");
  EXPECT_EQ(spec.title, "Памятка · Zumbrix5 AI");
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_FALSE(spec.focus_on_show);
  const testing::FakeWindow& memo = host.window("memo");
  EXPECT_TRUE(memo.visible);
  EXPECT_EQ(memo.client.x, 1444 - 720 - 12);
  EXPECT_EQ(memo.client.y, 24);
  EXPECT_EQ(host.event_names(), std::vector<std::string>{"memo"});
  ASSERT_EQ(memo.physical_sizes.size(), 2u);
  EXPECT_EQ(memo.physical_sizes[0].width, 721);
  EXPECT_EQ(memo.physical_sizes[1].width, 720);
}

// The place a parked memo comes back to belongs to the windows it was taken from.
TEST_F(MemoWindowTest, EachHostRemembersItsOwnPlace) {
  toggle_memo_window(host);
  host.window("memo").client = {100, 200};  // moved by the player
  toggle_memo_window(host);
  ASSERT_EQ(host.window("memo").client.x, -30000);

  FakeHost other;
  auto& main = other.add("main", {1444, 24}, {452, 720});
  main.url = "http://127.0.0.1:4321/ui/";
  other.add("bubble", {-30000, -30000}, {56, 56});
  toggle_memo_window(other);
  EXPECT_EQ(other.window("memo").client.x, 1444 - 720 - 12) << "placed at the other windows' memo place";
  EXPECT_EQ(other.window("memo").client.y, 24);

  toggle_memo_window(host);
  EXPECT_EQ(host.window("memo").client.x, 100);
  EXPECT_EQ(host.window("memo").client.y, 200);
}

TEST_F(MemoWindowTest, PlacementBesideTheAnchor) {
  struct Case {
    const char* what;
    Point main;
    Point bubble;
    double scale;
    Size memo;
    Point expected;
  } cases[] = {
      {"main at the left edge: to its right", {10, 50}, {-30000, -30000}, 1, {720, 520}, {10 + 452 + 12, 50}},
      {"no room on either side: clamped to the right edge", {300, 50}, {-30000, -30000}, 1, {1600, 520}, {320, 50}},
      {"main parked: beside the bubble", {-30000, -30000}, {1800, 300}, 1, {720, 520}, {1800 - 720 - 12, 300}},
      {"taller than the work area: its top", {1444, 24}, {-30000, -30000}, 1, {720, 1500}, {1444 - 720 - 12, 0}},
      {"scale 2 doubles the gap", {1444, 24}, {-30000, -30000}, 2, {720, 520}, {1444 - 720 - 24, 24}},
  };
  for (const Case& c : cases) {
    FakeHost h;
    auto& main = h.add("main", c.main, {452, 720});
    main.scale = c.scale;
    main.url = "http://127.0.0.1:1/ui/";
    h.add("bubble", c.bubble, {56, 56});
    h.add("memo", {-30000, -30000}, c.memo);
    toggle_memo_window(h);
    EXPECT_EQ(h.window("memo").client.x, c.expected.x) << c.what;
    EXPECT_EQ(h.window("memo").client.y, c.expected.y) << c.what;
  }
}

TEST_F(MemoWindowTest, ComesBackWhereItWasDropped) {
  toggle_memo_window(host);
  auto& memo = host.window("memo");
  memo.client = {200, 300};  // the player drags it
  const size_t events = host.events.size();
  toggle_memo_window(host);
  EXPECT_EQ(memo.client.x, -30000);
  EXPECT_EQ(host.events.size(), events) << "parking emits nothing";
  toggle_memo_window(host);
  EXPECT_EQ(memo.client.x, 200);
  EXPECT_EQ(memo.client.y, 300);

  // A remembered place on an unplugged monitor falls back to the anchor.
  memo.client = {2500, 300};
  host.monitor_list.push_back(testing::monitor(1920, 0, 1920, 1040));
  toggle_memo_window(host);  // parks, remembering x 2500 on the second monitor
  host.monitor_list.pop_back();
  toggle_memo_window(host);
  EXPECT_EQ(memo.client.x, 1444 - 720 - 12);
}

TEST_F(MemoWindowTest, NothingWithoutMainOrItsAddress) {
  host.window("main").url.clear();
  toggle_memo_window(host);
  EXPECT_FALSE(host.has_window("memo"));
  host.windows.erase("main");
  toggle_memo_window(host);
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace qz::host
