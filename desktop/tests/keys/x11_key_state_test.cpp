// The key state over a real X server: keys pressed through XTest by their physical key codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <utility>

#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "keys/key_state.h"
#include "keys/linux/x11_key_state.h"

namespace qz::keys {
namespace {

using testing::XKeyboard;
using testing::XSession;

class X11KeyStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x = std::make_unique<XSession>(false);
    setenv("DISPLAY", x->display().c_str(), 1);
    keyboard = std::make_unique<XKeyboard>(x->display());
    open();
  }
  void TearDown() override { unsetenv("DISPLAY"); }

  void open() {
    std::string why;
    state = open_key_state(&why);
    ASSERT_TRUE(state) << why;
  }
  KeyNameSet held() { return state->held(key_table()).value_or(KeyNameSet{"<lost>"}); }
  unsigned code(const std::string& xkb_name) {
    const unsigned c = keyboard->code(xkb_name);
    EXPECT_NE(c, 0u) << xkb_name;
    return c;
  }
  void set_layout(const std::string& layout) {
    testing::ChildProcess run({.args = {"setxkbmap", "-display", x->display(), "-layout", layout},
                               .env = testing::test_environment({})});
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), 0) << layout;
  }

  std::unique_ptr<XSession> x;
  std::unique_ptr<XKeyboard> keyboard;
  std::unique_ptr<KeyState> state;
};

TEST_F(X11KeyStateTest, SeesEachKeyDownAndUp) {
  const std::pair<std::string, std::string> keys[] = {
      {"LCTL", "ctrl"},  {"RCTL", "ctrl"},  {"LFSH", "shift"}, {"RTSH", "shift"}, {"LALT", "alt"},
      {"RALT", "alt"},   {"LWIN", "cmd"},   {"RWIN", "cmd"},   {"COMP", "menu"},  {"AE01", "1"},
      {"KP1", "1"},      {"AE10", "0"},     {"AB07", "m"},     {"AC01", "a"},     {"FK01", "f1"},
      {"FK12", "f12"},   {"RTRN", "enter"}, {"KPEN", "enter"}, {"SPCE", "space"}, {"ESC", "esc"},
      {"TLDE", "`"},     {"BKSL", "\\"},    {"AC10", ";"},     {"AB10", "/"},     {"BKSP", "backspace"},
  };
  for (const auto& [xkb_name, name] : keys) {
    const unsigned c = code(xkb_name);
    keyboard->press(c);
    EXPECT_EQ(held(), KeyNameSet{name}) << xkb_name;
    keyboard->release(c);
    EXPECT_EQ(held(), KeyNameSet{}) << xkb_name;
  }
}

TEST_F(X11KeyStateTest, HeldTogetherAndAskedForSomeKeysOnly) {
  const unsigned ctrl = code("LCTL"), shift = code("RTSH"), row_1 = code("AE01"), pad_1 = code("KP1");
  for (const unsigned c : {ctrl, shift, row_1, pad_1}) keyboard->press(c);
  EXPECT_EQ(held(), (KeyNameSet{"1", "ctrl", "shift"}));
  keyboard->release(row_1);
  EXPECT_EQ(held(), (KeyNameSet{"1", "ctrl", "shift"})) << "the keypad 1 is still down";
  keyboard->release(pad_1);
  EXPECT_EQ(held(), (KeyNameSet{"ctrl", "shift"}));
  const std::vector<KeyEntry> only_ctrl = {{17, "ctrl"}};
  EXPECT_EQ(state->held(only_ctrl), KeyNameSet{"ctrl"});
}

TEST_F(X11KeyStateTest, LettersStayOnTheirKeysUnderARussianLayout) {
  set_layout("us,ru");
  keyboard->lock_group(1);
  ASSERT_EQ(keyboard->group(), 1u);
  const unsigned ctrl = code("LCTL"), alt = code("LALT"), m = code("AB07"), space = code("SPCE");
  for (const unsigned c : {ctrl, alt, m}) keyboard->press(c);
  EXPECT_EQ(held(), (KeyNameSet{"alt", "ctrl", "m"}));
  keyboard->release(alt);
  keyboard->release(m);
  keyboard->press(space);
  EXPECT_EQ(held(), (KeyNameSet{"ctrl", "space"}));
  keyboard->release(space);
  keyboard->release(ctrl);

  // Without any Latin letter in the keymap the physical key still names the letter.
  set_layout("ru");
  keyboard->press(m);
  EXPECT_EQ(held(), KeyNameSet{"m"});
  keyboard->release(m);
}

TEST_F(X11KeyStateTest, AMappingChangeIsFollowed) {
  const unsigned caps = code("CAPS");
  keyboard->press(caps);
  EXPECT_EQ(held(), KeyNameSet{"caps_lock"});
  keyboard->release(caps);
  keyboard->remap(caps, "Control_L");
  keyboard->press(caps);
  EXPECT_EQ(held(), KeyNameSet{"ctrl"});
  keyboard->release(caps);
}

// The wait for keys ends at a key press or release anywhere on the screen, and at a stop.
TEST_F(X11KeyStateTest, TheWaitForKeysEndsAtAKeyOrAStop) {
  const unsigned a = code("AC01");
  for (const bool down : {true, false}) {
    EXPECT_EQ(held(), down ? KeyNameSet{} : KeyNameSet{"a"});
    std::stop_source stop;
    auto waited = std::async(std::launch::async, [&] { return state->wait_for_keys(stop.get_token()); });
    if (down) keyboard->press(a); else keyboard->release(a);
    const bool ended = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    stop.request_stop();
    EXPECT_TRUE(ended && waited.get()) << (down ? "press" : "release");
  }
  EXPECT_EQ(held(), KeyNameSet{});

  std::stop_source stop;
  auto waited = std::async(std::launch::async, [&] { return state->wait_for_keys(stop.get_token()); });
  stop.request_stop();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(waited.get()) << "a stop is no key";
}

// A key that goes down just after a look, before the look has ended, still ends the next wait.
TEST_F(X11KeyStateTest, AKeyPressedRightAfterALookEndsTheNextWait) {
  const unsigned a = code("AC01"), b = code("AB05");
  // The server's first fake key switches its keyboard device, a mapping change that would make
  // the state look again: that switch is over before the look.
  keyboard->press(b);
  keyboard->release(b);
  bool pressed = false;
  std::string why;
  const auto seamed = open_x11_key_state(&why, [&] {
    if (!std::exchange(pressed, true)) keyboard->press(a);
  });
  ASSERT_TRUE(seamed) << why;
  EXPECT_EQ(seamed->held(key_table()), KeyNameSet{}) << "the look came before the press";
  std::stop_source stop;
  auto waited = std::async(std::launch::async, [&] { return seamed->wait_for_keys(stop.get_token()); });
  const bool ended = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  stop.request_stop();
  EXPECT_TRUE(ended && waited.get());
  EXPECT_EQ(seamed->held(key_table()), KeyNameSet{"a"});
  keyboard->release(a);
}

TEST_F(X11KeyStateTest, ALostConnectionEndsTheKeyStateOnly) {
  keyboard.reset();
  x.reset();
  EXPECT_EQ(state->held(key_table()), std::nullopt);
  EXPECT_EQ(state->held(key_table()), std::nullopt);
  state.reset();

  setenv("DISPLAY", ":59999", 1);
  std::string why;
  EXPECT_FALSE(open_key_state(&why));
  EXPECT_NE(why.find(":59999"), std::string::npos) << why;
}

}  // namespace
}  // namespace qz::keys
