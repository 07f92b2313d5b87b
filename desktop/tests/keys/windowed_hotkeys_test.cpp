// The windowed program under openbox with the keyboard driven through XTest: the memo and
// collapse hotkeys act on the windows, also under a Russian layout loaded while it runs and while
// another client grabs the keyboard; the settings page captures combinations with Space and Enter.
#include <gtest/gtest.h>

#include "host/program_windows.h"
#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_keyboard_grab.h"
#include "host/x_session.h"
#include "common/file_bytes.h"
#include "common/json_text.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// The settings button in the header; the collapse key button of the settings page once it is
// turned 10 notches down from its top, and the row of that button's top border, pink while the
// button waits for keys. The button is aligned right and grows to the left with its text: its
// border reaches x = 345 with two keys shown, and x = 318 only with the waiting text.
constexpr int kSettingsX = 399;
constexpr int kSettingsY = 24;
constexpr int kScrollX = 226;
constexpr int kScrollY = 400;
constexpr int kKeyNotches = 10;
constexpr int kCollapseKeyX = 425;
constexpr int kCollapseKeyY = 566;
constexpr int kCollapseBorderY = 552;
constexpr int kTwoKeysBorderX = 345;
constexpr int kWaitingTextBorderX = 318;
constexpr unsigned long kKeyButtonBorder = 0x323236;

class WindowedHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto vars = x.env();
    vars.emplace_back("QZ_DESK_DATA", data.path().string());
    vars.emplace_back("QZ_APP_ROOT", root.path().string());
    vars.emplace_back("QZ_NO_UPDATE", "1");
    vars.emplace_back("QZ_PORT", "0");
    program = std::make_unique<WindowedProgram>(std::vector<std::string>{}, vars);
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
    std::vector<unsigned> codes;
    for (const std::string& key : keys) codes.push_back(keyboard->code(key));
    for (const unsigned c : codes) keyboard->press(c);
    const bool reached = eventually(30, [&] { return until(look(x)); });
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) keyboard->release(*c);
    return reached;
  }

  void click(int px, int py) {
    pointer_to(x.display(), px, py);
    left_button(x.display(), true);
    left_button(x.display(), false);
  }
  // The pixel of the main window at (px, py).
  std::optional<unsigned long> pixel(int px, int py) {
    const Windows w = look(x);
    if (!w.main) return std::nullopt;
    return screen_pixel(x.display(), w.main->x + px, w.main->y + py);
  }
  std::string saved_collapse() {
    const auto text = read_file_bytes(root.path() / "overlay_config.json");
    const Json config = text ? Json::parse(*text, nullptr, false) : Json();
    return config.is_object() && config.contains("hotkey_collapse") && config["hotkey_collapse"].is_string()
               ? config["hotkey_collapse"].get<std::string>()
               : "";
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
  ChildProcess layout({.args = {"setxkbmap", "-display", x.display(), "-layout", "us,ru"},
                       .env = test_environment({})});
  ASSERT_EQ(layout.wait_for(std::chrono::seconds(20)), 0);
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
  const Windows w = look(x);
  const auto pink_border_at = [&](int px) {
    const auto border = pixel(px, kCollapseBorderY);
    return border && ((*border >> 16) & 0xff) > 200 && ((*border >> 8) & 0xff) < 100;
  };
  const auto waiting = [&] { return pink_border_at(kCollapseKeyX); };
  const auto shows_two_keys = [&] { return pink_border_at(kTwoKeysBorderX) && !pink_border_at(kWaitingTextBorderX); };
  // The page may not take the first click yet: the settings button again, until the key button shows.
  ASSERT_TRUE(eventually(60, [&] {
    click(w.main->x + kSettingsX, w.main->y + kSettingsY);
    pointer_to(x.display(), w.main->x + kScrollX, w.main->y + kScrollY);
    wheel(x.display(), kKeyNotches);
    return eventually(3, [&] { return pixel(kCollapseKeyX, kCollapseBorderY) == kKeyButtonBorder; });
  })) << "the settings page with the collapse key button";
  const struct {
    std::string spec;
    std::vector<std::string> keys;  // pressed in this order, released the other way round
  } cases[] = {
      {"ctrl+space", {"LCTL", "SPCE"}},
      {"ctrl+enter", {"LCTL", "RTRN"}},
      {"shift+space", {"LFSH", "SPCE"}},
  };
  for (const auto& c : cases) {
    int saved = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::filesystem::remove(root.path() / "overlay_config.json");
      // Clicked again when the page did not take the click.
      ASSERT_TRUE(eventually(30, [&] {
        click(w.main->x + kCollapseKeyX, w.main->y + kCollapseKeyY);
        // Off the button, which is drawn otherwise under the pointer.
        pointer_to(x.display(), w.main->x + kScrollX, w.main->y + kScrollY);
        return eventually(3, waiting);
      })) << "the collapse key button waits";
      std::vector<unsigned> codes;
      for (const std::string& key : c.keys) codes.push_back(keyboard->code(key));
      for (const unsigned code : codes) keyboard->press(code);
      // Held until the page shows both keys, so the hotkey thread has seen them down.
      const bool shown = eventually(10, shows_two_keys);
      for (auto code = codes.rbegin(); code != codes.rend(); ++code) keyboard->release(*code);
      if (shown && eventually(10, [&] { return saved_collapse() == c.spec && !waiting(); })) ++saved;
    }
    EXPECT_EQ(saved, 5) << c.spec;
  }
  EXPECT_FALSE(program->wait_for_exit(0).has_value());
}

}  // namespace
}  // namespace qz::testing
