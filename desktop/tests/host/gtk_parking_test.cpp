// The three windows of the GTK host under openbox, parked and shown again and again: every park
// lands at (-30000, -30000) and every show on the screen, as the X server reports them once the
// window manager has answered everything it was sent.
#include "gtk_windows_fixture.h"

namespace qz::host {
namespace {

class GtkParkingTest : public GtkWindowsFixture {
 protected:
  static void SetUpTestSuite() { start(""); }
};

TEST_F(GtkParkingTest, MemoParksAndComesBackFiftyTimes) {
  ASSERT_TRUE(settles([](const SeenWindows& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.memo); }))
      << describe(look().main) << " / " << describe(look().memo);
  // Beside the main window: 12 px to its left, top edges aligned.
  const int memo_x = kCornerX - 720 - 12;
  for (int round = 0; round < 50; ++round) {
    toggle_memo_window(*host);
    // Shown, it stays outside the window manager's care, so that it floats over a full-screen game.
    ASSERT_TRUE(settles([&](const SeenWindows& s) { return shown_at(s.memo, memo_x, kCornerY, true); }))
        << "show " << round << ": " << describe(look().memo);
    EXPECT_EQ(window_rect(*host, kMemo).x, memo_x);
    toggle_memo_window(*host);
    ASSERT_TRUE(settles([](const SeenWindows& s) { return parked(s.memo); }))
        << "park " << round << ": " << describe(look().memo);
    EXPECT_TRUE(is_parked_x(window_rect(*host, kMemo).x));
    EXPECT_TRUE(host->is_visible(kMemo).value_or(false));
  }
}

TEST_F(GtkParkingTest, MainCollapsesIntoTheBubbleAndComesBackFiftyTimes) {
  ASSERT_TRUE(settles([](const SeenWindows& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
      << describe(look().main) << " / " << describe(look().bubble);
  // The bubble's centre on the avatar's centre.
  const int bubble_x = kCornerX + static_cast<int>(kAvatarX) - 28;
  const int bubble_y = kCornerY + static_cast<int>(kAvatarY) - 28;
  const Json avatar{{"cx", kAvatarX}, {"cy", kAvatarY}};
  for (int round = 0; round < 50; ++round) {
    command("shrink", avatar);
    ASSERT_TRUE(settles([&](const SeenWindows& s) { return parked(s.main) && shown_at(s.bubble, bubble_x, bubble_y, true); }))
        << "collapse " << round << ": " << describe(look().main) << " / " << describe(look().bubble);
    EXPECT_TRUE(host->is_visible(kMain).value_or(false));
    command("place", avatar);
    ASSERT_TRUE(settles([](const SeenWindows& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
        << "expand " << round << ": " << describe(look().main) << " / " << describe(look().bubble);
  }
}

}  // namespace
}  // namespace qz::host
