// The windowed program under openbox with the keyboard driven through XTest: the memo and
// collapse hotkeys act on the windows, also under a Russian layout loaded while it runs and while
// another client grabs the keyboard; the settings page captures combinations with Space and Enter.
#include <gtest/gtest.h>

#include "host/collapse_key_button.h"
#include "host/program_windows.h"
#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_keyboard_grab.h"
#include "host/x_session.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

class WindowedHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<WindowedProgram>(std::vector<std::string>{}, program_env(x, data, root));
    ASSERT_TRUE(program->wait_for_port().has_value());
    // Placed, and its page drawn (the avatar covers the background), so it hears the events.
    ASSERT_TRUE(eventually(60, [&] {
      const Windows w = look(x);
      if (!window_on_screen(w.main) || !window_parked(w.bubble) || !window_parked(w.memo)) return false;
      const auto pixel = screen_pixel(x.display(), w.main->x + kAvatarX, w.main->y + kAvatarY);
      return pixel && *pixel != kMainBackground && *pixel != 0;
    })) << describe(look(x));
    keyboard = std::make_unique<XKeyboard>(x.display());
  }

  // Holds the keys (by XKB name) until `until` holds for the windows, then lets them go.
  bool chord(const std::vector<std::string>& keys, const std::function<bool(const Windows&)>& until) {
    return keyboard->hold_until(keys, [&] { return until(look(x)); });
  }

  XSession x;
  TempDir data;
  TempDir root;
  std::unique_ptr<WindowedProgram> program;
  std::unique_ptr<XKeyboard> keyboard;
};

TEST_F(WindowedHotkeysTest, MemoAndCollapseHotkeysActOnTheWindows) {
  // Each chord shares no key but ctrl with the one before, so seeing it fire also shows that the
  // release of the one before was seen.
  const std::vector<std::string> memo = {"LCTL", "LALT", "AB07"}, collapse = {"RCTL", "SPCE"};
  ASSERT_TRUE(chord(memo, [](const Windows& w) { return window_on_screen(w.memo); })) << describe(look(x));
  ASSERT_TRUE(chord(collapse, [](const Windows& w) { return window_parked(w.main) && window_on_screen(w.bubble); }))
      << describe(look(x));

  // A Russian layout loaded now, its group locked: the keys give the same bindings.
  ASSERT_TRUE(set_keyboard_layouts(x.display(), "us,ru"));
  keyboard->lock_group(1);
  ASSERT_EQ(keyboard->group(), 1u);

  ASSERT_TRUE(chord(memo, [](const Windows& w) { return window_parked(w.memo); })) << describe(look(x));
  ASSERT_TRUE(chord(collapse, [](const Windows& w) { return window_on_screen(w.main) && window_parked(w.bubble); }))
      << describe(look(x));
  EXPECT_FALSE(program->wait_for_exit(0).has_value());
}

TEST_F(WindowedHotkeysTest, HotkeysActWhileAnotherClientGrabsTheKeyboard) {
  const XKeyboardGrab grab(x.display());
  const std::vector<std::string> memo = {"LCTL", "LALT", "AB07"}, collapse = {"RCTL", "SPCE"};
  ASSERT_TRUE(chord(memo, [](const Windows& w) { return window_on_screen(w.memo); })) << describe(look(x));
  ASSERT_TRUE(chord(collapse, [](const Windows& w) { return window_parked(w.main) && window_on_screen(w.bubble); }))
      << describe(look(x));
  ASSERT_TRUE(chord(memo, [](const Windows& w) { return window_parked(w.memo); })) << describe(look(x));
}

// The key button keeps the focus while it waits, so the Space or Enter of the combination would
// click it again and start the capture over.
TEST_F(WindowedHotkeysTest, TheSettingsPageCapturesCombinationsWithSpaceAndEnter) {
  CollapseKeyButton button(x, *keyboard);
  ASSERT_TRUE(button.open(*look(x).main)) << "the settings page with the collapse key button";
  for (const auto& c : space_and_enter_combinations()) {
    int saved = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::filesystem::remove(root.path() / "overlay_config.json");
      if (button.press_combination(c) &&
          eventually(10, [&] { return saved_collapse_key(root.path()) == c.spec && !button.waiting(); }))
        ++saved;
    }
    EXPECT_EQ(saved, 5) << c.spec;
  }
  EXPECT_FALSE(program->wait_for_exit(0).has_value());
}

// F8 is the page's own collapse key: while the button waits it goes to the capture alone, and
// once bound the hotkey acts on it alone.
TEST_F(WindowedHotkeysTest, AWaitingKeyButtonTakesThePagesOwnKeys) {
  CollapseKeyButton button(x, *keyboard);
  ASSERT_TRUE(button.open(*look(x).main)) << "the settings page with the collapse key button";
  const KeyCombination combination{"ctrl+f8", {"LCTL", "FK08"}, "Ctrl + F8"};
  const std::vector<std::string>& keys = combination.keys;
  for (int capture = 0; capture < 2; ++capture) {
    // The second click finds the button only where the main window still is.
    ASSERT_TRUE(button.press_combination(combination)) << "capture " << capture + 1 << "; " << describe(look(x));
    ASSERT_TRUE(eventually(10, [&] { return saved_collapse_key(root.path()) == combination.spec && !button.waiting(); }))
        << "capture " << capture + 1 << ": " << saved_collapse_key(root.path());
  }
  // The hotkey collapses and expands with the main window focused; the memo between shows that
  // the release of F8 was seen.
  ASSERT_TRUE(chord(keys, [](const Windows& w) { return window_parked(w.main) && window_on_screen(w.bubble); }))
      << describe(look(x));
  ASSERT_TRUE(chord({"LCTL", "LALT", "AB07"}, [](const Windows& w) { return window_on_screen(w.memo); }))
      << describe(look(x));
  ASSERT_TRUE(chord(keys, [](const Windows& w) { return window_on_screen(w.main) && window_parked(w.bubble); }))
      << describe(look(x));
}

// The settings screen left while the button waits: the keys typed in the game afterwards bind
// nothing, and the old combination still collapses.
TEST_F(WindowedHotkeysTest, ACaptureEndsWhenItsButtonIsLeft) {
  CollapseKeyButton button(x, *keyboard);
  ASSERT_TRUE(button.open(*look(x).main)) << "the settings page with the collapse key button";
  ASSERT_TRUE(button.start_waiting());
  ASSERT_TRUE(button.leave());
  // W held first: a capture still running would take it and the collapse keys with it.
  ASSERT_TRUE(keyboard->hold_until({"AD02", "LCTL", "SPCE"}, [&] {
    const Windows w = look(x);
    return window_parked(w.main) && window_on_screen(w.bubble);
  })) << describe(look(x));
  EXPECT_EQ(saved_collapse_key(root.path()), "");
}

}  // namespace
}  // namespace qz::testing
