#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"
#include "host/geometry.h"
#include "host/placement.h"

namespace qz::host {
namespace {

using testing::FakeHost;

class PlacementTest : public ::testing::Test {
 protected:
  FakeHost host;
};

TEST_F(PlacementTest, GeometryEdges) {
  // A 56 px window just right of the only work area is off-screen; one pixel back it is on.
  EXPECT_FALSE(is_on_any_screen(host, Rect{1920, 100, 56, 56}));
  EXPECT_TRUE(is_on_any_screen(host, Rect{1919, 100, 56, 56}));
  EXPECT_FALSE(is_on_any_screen(host, Rect{std::nan(""), 100, 56, 56}));
  host.monitors_fail = true;
  EXPECT_FALSE(is_on_any_screen(host, Rect{100, 100, 56, 56}));
  host.monitors_fail = false;

  // A point on the right or bottom edge belongs to the next monitor, not this one.
  host.monitor_list = {testing::monitor(0, 0, 1920, 1040), testing::monitor(1920, 0, 1280, 984)};
  host.add("main", {100, 100}, {452, 720});
  EXPECT_EQ(monitor_work_area(host, "main", Point{1920, 10}).x, 1920);
  EXPECT_EQ(monitor_work_area(host, "main", Point{1919, 10}).x, 0);
  EXPECT_EQ(monitor_work_area(host, "main", Point{100, 1040}).x, 0);  // below both: nearest
  host.monitors_fail = true;
  const Rect fallback = monitor_work_area(host, "main", std::nullopt);
  EXPECT_EQ(fallback.width, 1920);
  EXPECT_EQ(fallback.height, 1040);
}

TEST_F(PlacementTest, MoveAndRectFallbacks) {
  auto& w = host.add("main", {0, 0}, {452, 720});
  w.frame_offset = {8, 31};
  move_window_outer(host, "main", 100.5, -7.5);
  EXPECT_EQ(w.client.x, 101);  // halves away from zero, frame offset kept
  EXPECT_EQ(w.client.y, -8 + 0);
  move_window_outer(host, "main", std::nan(""), 3e9);
  EXPECT_EQ(w.client.x, 8);  // NaN puts the frame at 0
  EXPECT_EQ(to_pixel(3e9), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(to_pixel(-3e9), std::numeric_limits<std::int32_t>::min());

  w.size_fails = true;
  w.scale = 1.5;
  const Rect r = window_rect(host, "main");
  EXPECT_EQ(r.width, 678);
  EXPECT_EQ(r.height, 1080);
}

TEST_F(PlacementTest, ExpandHeightFromRoomAndRememberedHeight) {
  struct Case {
    std::optional<double> main_height;
    double room;
    double expected;
  } cases[] = {{900, 300, 420}, {350, 200, 350}, {500, 600, 500}, {std::nullopt, 300, 420}, {std::nullopt, 900, 720}};
  for (const Case& c : cases) {
    FakeHost h;
    h.add("main", {-30000, -30000}, {452, 720});
    // room = work bottom - (bubble centre y - 30) with zoom 1 and scale 1
    const double centre_y = 1040 + 30 - c.room;
    h.add("bubble", {900, centre_y - 28}, {56, 56});
    {
      std::lock_guard guard(h.memory().layout.lock);
      h.memory().layout.value.main_height = c.main_height;
    }
    expand_from_bubble(h);
    EXPECT_DOUBLE_EQ(h.window("main").size.height, c.expected) << "room " << c.room;
    EXPECT_EQ(h.window("main").size.width, 452);
    EXPECT_EQ(h.window("main").client.x, -30000) << "expand does not move the window";
  }
}

TEST_F(PlacementTest, ExpandChoosesAndKeepsTheSide) {
  host.add("main", {-30000, -30000}, {452, 720});
  auto& bubble = host.add("bubble", {1800, 100}, {56, 56});
  {
    std::lock_guard guard(host.memory().layout.lock);
    host.memory().layout.value.avatar_x = 40;  // the avatar on the left would push the window out
  }
  expand_from_bubble(host);
  ASSERT_EQ(host.events.back().first, "anchor");
  EXPECT_EQ(host.events.back().second, "right");
  bubble.client = {600, 100};  // fits with the avatar on either side: the side stays
  expand_from_bubble(host);
  EXPECT_EQ(host.events.back().second, "right");
  bubble.client = {100, 100};
  {
    std::lock_guard guard(host.memory().layout.lock);
    host.memory().layout.value.avatar_x = 400;  // would stick out on the left
  }
  expand_from_bubble(host);
  EXPECT_EQ(host.events.back().second, "left");
}

TEST_F(PlacementTest, CollapseAction) {
  host.add("main", {1444, 24}, {452, 720});
  collapse_action(host);  // no bubble window: the page is asked to collapse
  EXPECT_EQ(host.event_names(), std::vector<std::string>{"toggle"});
  host.add("bubble", {-30000, -30000}, {56, 56});
  collapse_action(host);
  EXPECT_EQ(host.events.back().first, "toggle");
  EXPECT_TRUE(host.events.back().second.is_null());
  host.window("bubble").client = {1800, 100};
  collapse_action(host);
  EXPECT_EQ(host.events.back().first, "anchor");
}

TEST_F(PlacementTest, RestoreBringsTheMainWindowBack) {
  // Both parked: shown in the corner, focused, bubble parked, the page told with "".
  auto& main = host.add("main", {-30000, -30000}, {452, 720}, true);
  host.add("bubble", {-30000, -30000}, {56, 56});
  restore_main_window(host);
  EXPECT_EQ(main.client.x, 1920 - 452 - 24);
  EXPECT_EQ(main.client.y, 24);
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(host.events.back(), (std::pair<std::string, Json>{"anchor", ""}));

  // The bubble on a screen: the page gets a side and the main window is not moved here.
  FakeHost collapsed;
  auto& parked = collapsed.add("main", {-30000, -30000}, {452, 720}, false);
  collapsed.add("bubble", {1800, 100}, {56, 56});
  restore_main_window(collapsed);
  EXPECT_EQ(collapsed.events.back().first, "anchor");
  EXPECT_NE(collapsed.events.back().second, "");
  EXPECT_EQ(parked.client.x, -30000);
  EXPECT_TRUE(parked.visible) << "a window never shown is shown first";

  // A minimised window on a screen comes back where it is.
  FakeHost minimised;
  auto& m = minimised.add("main", {300, 200}, {452, 720});
  m.minimized = true;
  minimised.add("bubble", {-30000, -30000}, {56, 56});
  restore_main_window(minimised);
  EXPECT_FALSE(m.minimized);
  EXPECT_EQ(m.client.x, 300);
}

TEST_F(PlacementTest, ShowMainWindowWithoutCornerStillParksTheBubble) {
  auto& main = host.add("main", {300, 200}, {452, 720}, false);
  auto& bubble = host.add("bubble", {1800, 100}, {56, 56});
  bubble.minimized = true;
  show_main_window(host, false);
  EXPECT_EQ(main.client.x, 300);
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(bubble.client.x, -30000);
  EXPECT_FALSE(bubble.minimized);
}

TEST_F(PlacementTest, StyledBubbleIsAParkedSquare) {
  auto& bubble = host.add("bubble", {0, 0}, {56, 56}, false);
  bubble.scale = 1.5;
  style_bubble_window(host);
  EXPECT_EQ(bubble.client.x, -30000);
  EXPECT_TRUE(bubble.visible);
  EXPECT_EQ(bubble.popup_edge, 84);
  bubble.scale_fails = true;
  style_bubble_window(host);
  EXPECT_EQ(bubble.popup_edge, 56);
}

}  // namespace
}  // namespace qz::host
