// The windowed program under openbox with the keyboard driven through XTest: the memo and
// collapse hotkeys act on the windows, also under a Russian layout loaded while it runs.
#include <gtest/gtest.h>

#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// Near the avatar's centre in the main page's header, and the window's background.
constexpr int kAvatarX = 26;
constexpr int kAvatarY = 24;
constexpr unsigned long kMainBackground = 0x09090d;

struct Windows {
  std::optional<XWindowInfo> main, bubble, memo;
};

Windows look(const XSession& x) {
  Windows seen;
  for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
    if (w.width == 56) {
      seen.bubble = w;
    } else if (w.width > 100) {
      seen.main = w;
    }
  }
  for (const auto& w : find_windows(x.display(), "Памятка · Zumbrix5 AI")) {
    if (w.width > 1) seen.memo = w;
  }
  return seen;
}

std::string describe(const Windows& w) {
  auto one = [](const std::optional<XWindowInfo>& i) {
    return i ? std::to_string(i->x) + "," + std::to_string(i->y) + (i->mapped ? "" : " unmapped") : "missing";
  };
  return "main " + one(w.main) + ", bubble " + one(w.bubble) + ", memo " + one(w.memo);
}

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

}  // namespace
}  // namespace qz::testing
