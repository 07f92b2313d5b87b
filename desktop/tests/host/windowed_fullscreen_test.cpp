// The built program under openbox, with and without a compositing manager, while a stand-in game
// holds the focus full-screen: the memo and the shown main window float over it without taking the
// focus, also after the game is clicked again and the keep-on-top and upkeep passes have run, a
// click gives the main window the keyboard, and the main window that the player asks for comes up
// over it. Screenshots go to window-shots/ in the working folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "fullscreen_stand_in.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "program_windows.h"
#include "windowed_program.h"
#include "x_keyboard.h"
#include "x_session.h"

namespace qz::testing {
namespace {

constexpr unsigned long kGameColour = 0x00ff00;  // drawn by no page of the program
constexpr int kCornerX = 1920 - 452 - 24;
constexpr int kCornerY = 24;
// The drop shadow's margin around the main window and the memo while a compositor runs.
constexpr int kShadowMargin = 14;

void shoot(const XSession& x, const std::string& name) {
  std::filesystem::create_directories("window-shots");
  screenshot(x.display(), "window-shots/" + name + ".png");
}

class WindowedFullscreenTest : public ::testing::TestWithParam<bool> {
 protected:
  bool composited() const { return GetParam(); }
  // The main window's content in its corner, and a window's parked (its shadow margin around it).
  bool in_corner(const std::optional<XWindowInfo>& w) const {
    const int margin = composited() ? kShadowMargin : 0;
    return window_on_screen(w) && w->x + margin == kCornerX && w->y + margin == kCornerY;
  }
  static bool parked(const std::optional<XWindowInfo>& w) { return w && w->mapped && w->x < -10000; }
  std::string shot(const std::string& name) const { return name + (composited() ? "-composited" : ""); }

  void start(const std::vector<std::string>& args) {
    if (composited()) {
      ASSERT_TRUE(x.start_compositor());
    }
    auto vars = program_env(x, data, root);
    program = std::make_unique<WindowedProgram>(args, vars);
    port = program->wait_for_port();
    ASSERT_TRUE(port.has_value());
    keyboard = std::make_unique<XKeyboard>(x.display());
  }

  // The game takes the screen and the focus; it covers whatever of the program is shown.
  void start_game() {
    game = std::make_unique<FullscreenStandIn>(x.display(), kGameColour);
    ASSERT_TRUE(eventually(30, [&] { return game->holds_screen_and_focus(); }))
        << "the stand-in game is not full-screen with the focus; active " << active_window(x.display()) << ", game "
        << game->id() << "; " << describe(look(x));
  }

  XSession x;
  TempDir data;
  TempDir root;
  std::unique_ptr<WindowedProgram> program;
  std::optional<std::uint16_t> port;
  std::unique_ptr<XKeyboard> keyboard;
  std::unique_ptr<FullscreenStandIn> game;
};

TEST_P(WindowedFullscreenTest, TheMemoAndTheMainWindowStayOverAFocusedFullScreenGame) {
  start({});
  // The main page drawn, so that it hears the events.
  ASSERT_TRUE(eventually(60, [&] {
    const Windows w = look(x);
    return in_corner(w.main) && parked(w.memo) && none_in_colour(x.display(), w.main, kGameColour);
  })) << describe(look(x));
  // The game maps over the shown main window and takes the focus: with the on-top setting on (the
  // default) the main window comes back over it and stays there, where it was.
  start_game();
  ASSERT_TRUE(eventually(15, [&] { return game->covered_by(look(x).main); })) << describe(look(x));
  EXPECT_TRUE(in_corner(look(x).main)) << describe(look(x));
  shoot(x, shot("main-kept-over-game"));

  // The memo hotkey: the memo shows over the game, which keeps the focus.
  ASSERT_TRUE(keyboard->hold_until({"LCTL", "LALT", "AB07"}, [&] { return game->covered_by(look(x).memo); }))
      << describe(look(x));
  shoot(x, shot("memo-over-game"));
  EXPECT_EQ(active_window(x.display()), game->id()) << "the memo took the focus";

  // The player clicks into the game again: the memo stays over it.
  game->activate();
  ASSERT_TRUE(sync_window_manager(x.display()));
  EXPECT_TRUE(game->covered_by(look(x).memo)) << "the raised game covers the memo";

  // Another client puts the memo at the bottom; the keep-on-top pass (on by default) brings it
  // back over the game.
  lower_window(x.display(), look(x).memo->id);
  EXPECT_TRUE(eventually(10, [&] { return game->covered_by(look(x).memo); })) << "the memo stays under the game";

  // An upkeep pass, seen by its bringing back a bubble moved off every monitor: the memo is still
  // over the game afterwards.
  move_window(x.display(), look(x).bubble->id, 5000, 100);
  ASSERT_TRUE(eventually(15, [&] {
    const auto bubble = look(x).bubble;
    return window_on_screen(bubble) && bubble->x == 1920 - 80 && bubble->y == 24;
  })) << describe(look(x));
  EXPECT_TRUE(game->covered_by(look(x).memo));
  EXPECT_TRUE(game->covered_by(look(x).main)) << "the game covers the main window";
  EXPECT_EQ(active_window(x.display()), game->id());

  // A click into the main window over the game gives it the keyboard.
  const auto over = look(x).main;
  click(x, over->x + over->width / 2, over->y + over->height / 2);
  EXPECT_TRUE(eventually(10, [&] { return has_input_focus(x.display(), over->id); }));
  EXPECT_TRUE(game->covered_by(look(x).main));
  game->activate();
  ASSERT_TRUE(sync_window_manager(x.display()));

  // The player asks for the main window (the show route, as the tray's «Открыть окно» and its
  // left click): it comes up over the game with the focus.
  EXPECT_EQ(http_request(*port, "POST", "/ui/show").status, 200);
  EXPECT_TRUE(eventually(15, [&] {
    const Windows w = look(x);
    return game->covered_by(w.main) && active_window(x.display()) == w.main->id;
  })) << describe(look(x));
  shoot(x, shot("main-over-game"));
}

TEST_P(WindowedFullscreenTest, TheTalkKeyShowsTheHiddenMainWindowOverAFocusedFullScreenGame) {
  // Started at log-on: the main window stays hidden until the talk key shows it.
  start({"--autostart"});
  ASSERT_TRUE(eventually(60, [&] {
    const Windows w = look(x);
    return parked(w.bubble) && parked(w.memo);
  })) << describe(look(x));
  start_game();
  ASSERT_TRUE(keyboard->hold_until({"LCTL", "LFSH"}, [&] { return window_on_screen(look(x).main); }))
      << describe(look(x));
  EXPECT_TRUE(eventually(30, [&] {
    const Windows w = look(x);
    return game->covered_by(w.main) && active_window(x.display()) == w.main->id;
  })) << describe(look(x));
  shoot(x, shot("talk-key-over-game"));
}

INSTANTIATE_TEST_SUITE_P(Compositing, WindowedFullscreenTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithCompositor" : "WithoutCompositor";
                         });

}  // namespace
}  // namespace qz::testing
