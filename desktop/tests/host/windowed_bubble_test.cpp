// The built program under openbox, driven with the pointer as a player drives it: the main
// window collapses into the bubble, the bubble is dragged and expands where it was dropped, and
// showing the main window again leaves it where it is.
#include <gtest/gtest.h>

#include "support/raw_http.h"
#include "support/running_server.h"
#include "program_windows.h"
#include "windowed_program.h"
#include "x_keyboard.h"
#include "x_session.h"

namespace qz::testing {
namespace {

constexpr int kCornerX = 1920 - 452 - 24;
constexpr int kCornerY = 24;

// Presses at (px, py) and moves the pointer by (dx, dy) at once, in small steps, before the page
// has seen the press; then nudges it at the end until `followed` says that the window moves with
// it, puts it at the end and lets go. False when the window never followed.
//
// The page listens for presses on the main window's header only once its bridge is there, which
// on a loaded machine can be a while after its first drawing: a press before that starts no drag.
// A player presses again, and so does the test.
bool quick_drag(const XSession& x, int px, int py, int dx, int dy, const std::function<bool()>& followed) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    pointer_to(x.display(), px, py);
    left_button(x.display(), true);
    for (int i = 1; i <= 10; ++i) pointer_to(x.display(), px + dx * i / 10, py + dy * i / 10);
    int nudge = 0;
    const bool moved = eventually(10, [&] {
      nudge = 1 - nudge;
      pointer_to(x.display(), px + dx + nudge, py + dy);
      return followed();
    });
    pointer_to(x.display(), px + dx, py + dy);
    left_button(x.display(), false);
    if (moved || followed()) return true;
  }
  return false;
}

class WindowedBubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto vars = program_env(x, data, root);
    program = std::make_unique<WindowedProgram>(std::vector<std::string>{}, vars);
    port = program->wait_for_port();
    ASSERT_TRUE(port.has_value());
    // Placed, and its page drawn: the avatar covers the window's background there.
    ASSERT_TRUE(eventually(60, [&] {
      const Windows w = look(x);
      const bool placed = w.main && w.main->mapped && w.main->x == kCornerX && w.main->y == kCornerY;
      if (!placed || !window_parked(w.bubble)) return false;
      const auto pixel = screen_pixel(x.display(), kCornerX + kAvatarX, kCornerY + kAvatarY);
      return pixel && *pixel != kMainBackground && *pixel != 0;
    })) << describe(look(x));
  }

  XSession x;
  TempDir data;
  TempDir root;
  std::unique_ptr<WindowedProgram> program;
  std::optional<std::uint16_t> port;
};

TEST_F(WindowedBubbleTest, TheBubbleDragsAndTheWindowComesBackOverIt) {
  const Windows start = look(x);
  const auto bubble = collapse_from(x, *start.main);
  ASSERT_TRUE(bubble) << describe(look(x));
  // The bubble's centre lies on the avatar, inside the header near the window's corner.
  const int avatar_x = bubble->x + 28 - kCornerX;
  const int avatar_y = bubble->y + 28 - kCornerY;
  EXPECT_NEAR(avatar_x, kAvatarX, 17);
  EXPECT_NEAR(avatar_y, kAvatarY, 17);

  // Press on the bubble and move: it follows the pointer until the button goes up.
  const int grab_x = bubble->x + 28, grab_y = bubble->y + 28;
  pointer_to(x.display(), grab_x, grab_y);
  left_button(x.display(), true);
  int step = 0;
  const bool follows = eventually(30, [&] {
    // The drag starts when the page has seen the press; a loaded machine may take longer than
    // the whole path, so the pointer keeps moving at its end until the bubble catches up.
    step = step < 400 ? step + 10 : (step == 400 ? 398 : 400);
    pointer_to(x.display(), grab_x - step, grab_y + step / 2);
    const Windows w = look(x);
    return step >= 398 && window_on_screen(w.bubble) && w.bubble->x <= bubble->x - 360;
  });
  left_button(x.display(), false);
  ASSERT_TRUE(follows) << describe(look(x));
  ASSERT_TRUE(sync_window_manager(x.display()));
  const auto dropped = look(x).bubble;
  ASSERT_TRUE(window_on_screen(dropped));
  EXPECT_NEAR(dropped->y - bubble->y, (dropped->x - bubble->x) / -2, 12) << "the bubble moved along the pointer's path";

  // A short press expands: the window comes back with its avatar over the dropped bubble.
  click(x, dropped->x + 28, dropped->y + 28);
  Windows back;
  ASSERT_TRUE(eventually(30, [&] {
    back = look(x);
    // The manager may still settle the window after it maps: wait for where it comes to rest.
    return back.main && back.main->mapped && window_parked(back.bubble) &&
           back.main->x == dropped->x + 28 - avatar_x && back.main->y == dropped->y + 28 - avatar_y;
  })) << describe(look(x));
  EXPECT_EQ(back.main->x, dropped->x + 28 - avatar_x);
  EXPECT_EQ(back.main->y, dropped->y + 28 - avatar_y);
  EXPECT_FALSE(back.main->override_redirect) << "back in the window manager's care";
}

TEST_F(WindowedBubbleTest, DragsKeepTheOffsetThePointerHadAtThePress) {
  // The main window by its header (the window manager moves it), then the bubble (it moves
  // itself): each ends as far from where it was as the pointer went from the press.
  const Windows start = look(x);
  // In the header's top padding, above its buttons.
  const int header_x = start.main->x + 200, header_y = start.main->y + 4;
  ASSERT_TRUE(quick_drag(x, header_x, header_y, -300, 150, [&] {
    const auto main = look(x).main;
    return main && main->x < start.main->x - 200;
  })) << "the main window did not follow: " << describe(look(x));
  Windows dropped;
  EXPECT_TRUE(eventually(15, [&] {
    dropped = look(x);
    return dropped.main && dropped.main->x == start.main->x - 300 && dropped.main->y == start.main->y + 150;
  })) << describe(dropped);

  const auto bubble = collapse_from(x, *look(x).main);
  ASSERT_TRUE(bubble) << describe(look(x));
  ASSERT_TRUE(quick_drag(x, bubble->x + 28, bubble->y + 28, -240, 120, [&] {
    const auto b = look(x).bubble;
    return window_on_screen(b) && b->x < bubble->x - 160;
  })) << "the bubble did not follow: " << describe(look(x));
  // The bubble moves itself: it is where the pointer let go once the program has had the last
  // motion.
  std::optional<XWindowInfo> moved;
  EXPECT_TRUE(eventually(15, [&] {
    moved = look(x).bubble;
    return moved && moved->x == bubble->x - 240 && moved->y == bubble->y + 120;
  })) << describe(look(x)) << "; pressed at " << bubble->x << "," << bubble->y;
}

TEST_F(WindowedBubbleTest, ShowingTheShownWindowLeavesItWhereItIs) {
  // The show route while the window is shown, then a collapse from where it stands: the bubble
  // lands on the avatar of the window in its corner, not at the work area's top-left.
  const auto shown = http_request(*port, "POST", "/ui/show");
  EXPECT_EQ(shown.status, 200);
  const auto bubble = collapse_from(x, *look(x).main);
  ASSERT_TRUE(bubble) << describe(look(x));
  EXPECT_NEAR(bubble->x + 28, kCornerX + kAvatarX, 17);
  EXPECT_NEAR(bubble->y + 28, kCornerY + kAvatarY, 17);

  // The show route with the window collapsed brings it back over the bubble.
  EXPECT_EQ(http_request(*port, "POST", "/ui/show").status, 200);
  Windows back;
  ASSERT_TRUE(eventually(30, [&] {
    back = look(x);
    return back.main && back.main->mapped && back.main->x > -10000 && window_parked(back.bubble);
  })) << describe(look(x));
  EXPECT_EQ(back.main->x, kCornerX);
  EXPECT_EQ(back.main->y, kCornerY);
}

TEST_F(WindowedBubbleTest, TheCollapseKeyDuringABubbleDragLeavesOnlyTheMainWindow) {
  const auto bubble = collapse_from(x, *look(x).main);
  ASSERT_TRUE(bubble) << describe(look(x));
  const int grab_x = bubble->x + 28, grab_y = bubble->y + 28;
  pointer_to(x.display(), grab_x, grab_y);
  left_button(x.display(), true);
  int step = 0;
  const bool follows = eventually(30, [&] {
    step = step < 200 ? step + 10 : (step == 200 ? 198 : 200);
    pointer_to(x.display(), grab_x - step, grab_y + step);
    const auto b = look(x).bubble;
    return window_on_screen(b) && b->x <= bubble->x - 150;
  });
  ASSERT_TRUE(follows) << describe(look(x));

  // The key while the button is held: the main window comes out over the bubble, which parks.
  XKeyboard keyboard(x.display());
  ASSERT_TRUE(keyboard.hold_until({"LCTL", "SPCE"}, [&] { return window_on_screen(look(x).main); }))
      << describe(look(x));
  // The pointer goes on and lets go: the bubble stays parked.
  for (int i = 1; i <= 20; ++i) pointer_to(x.display(), grab_x - 200 - i * 5, grab_y + 200);
  left_button(x.display(), false);
  ASSERT_TRUE(answers_ping(x.display(), look(x).bubble->id));
  ASSERT_TRUE(sync_window_manager(x.display()));
  Windows w;
  EXPECT_TRUE(eventually(15, [&] {
    w = look(x);
    return window_on_screen(w.main) && window_parked(w.bubble);
  })) << describe(w);
  ASSERT_TRUE(answers_ping(x.display(), w.bubble->id));
  w = look(x);
  EXPECT_TRUE(window_on_screen(w.main) && window_parked(w.bubble)) << describe(w);
}

// The windows' first places on a small screen and at the toolkit's scale 2: each lies inside
// the work area (Xvfb with openbox has no panel: the whole screen).
struct Screen {
  const char* name;
  int scale, width, height;
};

class WindowedWorkAreaTest : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowedWorkAreaTest, TheFirstPlacesAndTheBubbleLieInsideTheWorkArea) {
  const Screen screen = GetParam();
  XSession x(true, screen.width, screen.height);
  TempDir data, root;
  auto vars = program_env(x, data, root);
  vars.emplace_back("GDK_SCALE", std::to_string(screen.scale));
  WindowedProgram program({}, vars);
  ASSERT_TRUE(program.wait_for_port().has_value());
  const auto inside = [&](const std::optional<XWindowInfo>& w) {
    return window_on_screen(w) && w->x >= 0 && w->y >= 0 && w->x + w->width <= screen.width &&
           w->y + w->height <= screen.height;
  };
  const auto rect = [](const std::optional<XWindowInfo>& w) {
    return w ? std::to_string(w->x) + "," + std::to_string(w->y) + " " + std::to_string(w->width) + "x" +
                   std::to_string(w->height)
             : std::string("missing");
  };
  // Shown, and its page drawn: the avatar covers the window's background.
  Windows w;
  ASSERT_TRUE(eventually(60, [&] {
    w = look(x, screen.scale);
    if (!window_on_screen(w.main) || !window_parked(w.bubble)) return false;
    const auto pixel =
        screen_pixel(x.display(), w.main->x + kAvatarX * screen.scale, w.main->y + kAvatarY * screen.scale);
    return pixel && *pixel != kMainBackground && *pixel != 0;
  })) << describe(look(x, screen.scale));
  ASSERT_TRUE(sync_window_manager(x.display()));
  w = look(x, screen.scale);
  EXPECT_TRUE(inside(w.main)) << "main at " << rect(w.main);

  // The collapse key: the bubble lands on the avatar, inside the work area.
  XKeyboard keyboard(x.display());
  const auto collapsed = [&] { return window_on_screen(look(x, screen.scale).bubble); };
  bool done = false;
  for (int attempt = 0; attempt < 3 && !done; ++attempt) done = keyboard.hold_until({"LCTL", "SPCE"}, collapsed, 10);
  ASSERT_TRUE(done) << describe(look(x, screen.scale));
  w = look(x, screen.scale);
  EXPECT_TRUE(inside(w.bubble)) << "bubble at " << rect(w.bubble);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowedWorkAreaTest,
                         ::testing::Values(Screen{"Scale2", 2, 1920, 1080}, Screen{"Small", 1, 1024, 600}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

}  // namespace
}  // namespace qz::testing
