// The GTK host under a window manager with a placement rule of its own: every window it maps goes
// to the screen's top left corner, whatever position the window asked for. The main window still
// shows where the program puts it, at start and each time it comes out of the bubble, and a
// collapse right behind an expand (the tray's «Свернуть в значок» while collapsed) reads where it
// is, not where the manager first put it.
#include "gtk_windows_fixture.h"

namespace qz::host {
namespace {

constexpr const char* kPlaceEveryWindowAtTheCorner = R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="*">
      <position force="yes"><x>0</x><y>0</y></position>
    </application>
  </applications>
</openbox_config>
)";

class GtkManagerPlacementTest : public GtkWindowsFixture {
 protected:
  static void SetUpTestSuite() { start(kPlaceEveryWindowAtTheCorner); }
};

TEST_F(GtkManagerPlacementTest, TheMainWindowShowsWhereItIsPutWhereverTheManagerPlacesIt) {
  ASSERT_TRUE(settles([](const SeenWindows& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
      << describe(look().main) << " / " << describe(look().bubble);
  const int bubble_x = kCornerX + static_cast<int>(kAvatarX) - 28;
  const int bubble_y = kCornerY + static_cast<int>(kAvatarY) - 28;
  const Json avatar{{"cx", kAvatarX}, {"cy", kAvatarY}};
  const auto collapsed = [&](const SeenWindows& s) {
    return parked(s.main) && shown_at(s.bubble, bubble_x, bubble_y, true);
  };
  for (int round = 0; round < 10; ++round) {
    command("shrink", avatar);
    ASSERT_TRUE(settles(collapsed)) << "collapse " << round << ": " << describe(look().main) << " / "
                                    << describe(look().bubble);
    command("place", avatar);
    ASSERT_TRUE(settles([](const SeenWindows& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
        << "expand " << round << ": " << describe(look().main) << " / " << describe(look().bubble);
    EXPECT_EQ(window_rect(*host, kMain).x, kCornerX);
  }
  command("shrink", avatar);
  ASSERT_TRUE(settles(collapsed));
  for (int round = 0; round < 10; ++round) {
    command("place", avatar);
    command("shrink", avatar);
    ASSERT_TRUE(settles(collapsed)) << "back to back " << round << ": " << describe(look().main) << " / "
                                    << describe(look().bubble);
  }
}

}  // namespace
}  // namespace qz::host
