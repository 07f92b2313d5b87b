/*
 * Runs window recovery, the keep-on-top passes and the tray menu against a fake host, then reads
 * back the window positions, counters and events it recorded. The tests tell a parked window, at
 * -30000 on both axes, from a lost one at some other off-screen place: the first is left there on
 * purpose, the second has to be brought back. Each test adds its windows before the call under
 * test, since the outcome depends on which are visible, parked or minimised.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "host/overlay_upkeep.h"
#include "host/tray_menu.h"

namespace qz::host {
namespace {

using testing::FakeHost;

// Both corner places end 24 short of x = 1920: the main window at 1920 - 452 - 24 = 1444 is 452
// wide, the bubble at 1920 - 80 = 1840 is 56 wide, and both reach 1896.
TEST(OverlayUpkeep, RecoveryPass) {
  struct Case {
    const char* what;
    Point main;
    bool main_minimized;
    Point bubble;
    Point expected_main;
    Point expected_bubble;
  } cases[] = {
      {"lost bubble back to the corner", {100, 100}, false, {5000, 10}, {100, 100}, {1920 - 80, 24}},
      {"parked bubble left alone", {100, 100}, false, {-30000, -30000}, {100, 100}, {-30000, -30000}},
      {"lost main to its corner", {-5000, 100}, false, {-30000, -30000}, {1920 - 452 - 24, 24}, {-30000, -30000}},
      {"both parked: main shown in the corner", {-30000, -30000}, false, {-30000, -30000}, {1920 - 452 - 24, 24},
       {-30000, -30000}},
      {"minimised main: nothing moves", {-30000, -30000}, true, {5000, 10}, {-30000, -30000}, {5000, 10}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // These references are used after later add calls, so the fake host must not move its windows
    // when it gains another.
    auto& main = host.add("main", c.main, {452, 720});
    main.minimized = c.main_minimized;
    auto& bubble = host.add("bubble", c.bubble, {56, 56});
    // The bubble and the memo start minimised in every case and must come out restored, even where
    // the main window stays minimised and nothing moves.
    bubble.minimized = true;
    auto& memo = host.add("memo", {-30000, -30000}, {720, 520});
    memo.minimized = true;
    recover_overlay_windows(host);
    EXPECT_FALSE(bubble.minimized) << c.what;
    EXPECT_FALSE(memo.minimized) << c.what;
    EXPECT_EQ(host.stray_passes, 1) << c.what;
    EXPECT_EQ(main.minimized, c.main_minimized) << c.what;
    EXPECT_EQ(main.client.x, c.expected_main.x) << c.what;
    EXPECT_EQ(main.client.y, c.expected_main.y) << c.what;
    EXPECT_EQ(bubble.client.x, c.expected_bubble.x) << c.what;
    EXPECT_EQ(bubble.client.y, c.expected_bubble.y) << c.what;
  }
}

// With no bubble on screen to expand from, the anchor sent last is empty, and the main window also
// takes the focus.
TEST(OverlayUpkeep, BothParkedEmitsTheEmptyAnchor) {
  FakeHost host;
  host.add("main", {-30000, -30000}, {452, 720});
  host.add("bubble", {-30000, -30000}, {56, 56});
  recover_overlay_windows(host);
  EXPECT_EQ(host.events.back(), (std::pair<std::string, Json>{"anchor", ""}));
  EXPECT_TRUE(host.window("main").focused);
}

TEST(KeepOnTop, PassesSkipHeldButtonAndHiddenWindows) {
  FakeHost host;
  host.add("main", {100, 100}, {452, 720}, false);  // never shown
  host.add("bubble", {-30000, -30000}, {56, 56});   // parked counts as visible
  host.add("memo", {300, 300}, {720, 520});
  // The raise counts add up over the whole test, so later expectations include this pass.
  keep_on_top_pass(host);
  EXPECT_EQ(host.window("main").raises, 0);
  EXPECT_EQ(host.window("bubble").raises, 1);
  EXPECT_EQ(host.window("memo").raises, 1);
  host.left_held = true;
  keep_on_top_pass(host);
  EXPECT_EQ(host.window("memo").raises, 1);

  // The keeper passes until the flag is found clear, once a second.
  host.left_held = false;
  std::atomic<bool> on{true};
  int sleeps = 0;
  // The pause callback stands in for the real wait, so no time passes. Clearing the flag in the
  // third pause allows three passes: 1 raise from before plus 3 makes 4.
  run_topmost_keeper(host, on, [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::seconds(1));
    if (++sleeps == 3) on = false;
    return true;
  });
  EXPECT_EQ(host.window("memo").raises, 4);

  // A pause that reports a stop ends the keeper after its pass, with the flag still set.
  on = true;
  run_topmost_keeper(host, on, [](std::chrono::milliseconds) { return false; });
  EXPECT_TRUE(on.load());
  EXPECT_EQ(host.window("memo").raises, 5);
}

TEST(Tray, MenuAndClicks) {
  FakeHost host;
  auto& main = host.add("main", {-30000, -30000}, {452, 720}, false);
  host.add("bubble", {-30000, -30000}, {56, 56});
  // The later steps call through the tray's callbacks, so the test stops here if none was
  // installed.
  ASSERT_TRUE(tray_menu(host).ok());
  ASSERT_TRUE(host.tray.has_value());
  EXPECT_EQ(host.tray->tooltip, "Zumbrix5 AI");
  std::vector<std::string> ids, captions;
  for (const auto& item : host.tray->menu) {
    ids.push_back(item.id);
    captions.push_back(item.caption);
  }
  // The entry with the empty id sits at index 3, which is why the caption checks go from 2 to 4.
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "mini", "corner", "", "quit"}));
  EXPECT_EQ(captions[0], "Открыть окно");
  EXPECT_EQ(captions[1], "Свернуть в значок");
  EXPECT_EQ(captions[2], "Вернуть окно в угол экрана");
  EXPECT_EQ(captions[4], "Выход");

  // A press, a right click and a double click do nothing; a left release restores.
  host.tray->on_event(TrayEvent{TrayEvent::Kind::click, TrayEvent::Button::left, false});
  host.tray->on_event(TrayEvent{TrayEvent::Kind::click, TrayEvent::Button::right, true});
  host.tray->on_event(TrayEvent{TrayEvent::Kind::double_click, TrayEvent::Button::left, true});
  EXPECT_FALSE(main.visible);
  host.tray->on_event(TrayEvent{TrayEvent::Kind::click, TrayEvent::Button::left, true});
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(main.client.x, 1920 - 452 - 24);

  // mini over a visible bubble: expand first, then toggle.
  main.client = {-30000, -30000};
  host.window("bubble").client = {1800, 100};
  // Drops the events of the earlier click, so the exact list below holds only what "mini" sends.
  host.events.clear();
  host.tray->on_menu("mini");
  EXPECT_EQ(host.event_names(), (std::vector<std::string>{"anchor", "toggle"}));
  EXPECT_NE(host.events[0].second, "");
  // corner: shown in the corner, bubble parked, anchor "".
  host.tray->on_menu("corner");
  EXPECT_EQ(host.window("bubble").client.x, -30000);
  EXPECT_EQ(host.events.back(), (std::pair<std::string, Json>{"anchor", ""}));
  // An unknown id must not end the program; only "quit" sets the exit code.
  host.tray->on_menu("nothing");
  EXPECT_FALSE(host.exit_code.has_value());
  host.tray->on_menu("quit");
  EXPECT_EQ(host.exit_code, 0);

  FakeHost failing;
  failing.tray_fails = true;
  EXPECT_FALSE(tray_menu(failing).ok());
}

}  // namespace
}  // namespace qz::host
