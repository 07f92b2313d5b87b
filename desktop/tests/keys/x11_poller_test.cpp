// The hotkey thread over a real X server, keys pressed through XTest: the talk binding fires while
// another client grabs the keyboard, on F13 to F24, and on a tap that follows another key at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/x_keyboard.h"
#include "host/x_keyboard_grab.h"
#include "host/x_session.h"
#include "keys/hotkey_poller.h"
#include "platform/app_root.h"
#include "recording_targets.h"
#include "support/eventually.h"
#include "support/running_server.h"

namespace qz::keys {
namespace {

using testing::eventually;

class X11PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", x.display().c_str(), 1);
    platform::set_app_root_dir(root.path());
    keyboard = std::make_unique<testing::XKeyboard>(x.display());
    poller = start_hotkeys(state, targets);
  }
  void TearDown() override {
    poller.request_stop();
    poller.join();
    unsetenv("DISPLAY");
  }

  unsigned code(const std::string& xkb_name) {
    const unsigned c = keyboard->code(xkb_name);
    EXPECT_NE(c, 0u) << xkb_name;
    return c;
  }
  long count(const std::string& call) {
    const auto calls = targets->calls();
    return std::count(calls.begin(), calls.end(), call);
  }
  // Holds the keys until the talk binding fires, then lets them go until it reports the release
  // (so that the next press starts from all keys up); false when it did not fire.
  bool tap(const std::vector<unsigned>& codes) {
    const long presses = count("talk press");
    for (const unsigned c : codes) keyboard->press(c);
    const bool fired = eventually([&] { return count("talk press") == presses + 1; });
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) keyboard->release(*c);
    return fired && eventually([&] { return count("talk release") == presses + 1; });
  }
  void bind_talk(const std::string& spec) { set_bindings(state, {spec, "", ""}); }

  testing::XSession x{false};
  testing::TempDir root;
  LockedKeysState state;
  std::shared_ptr<RecordingTargets> targets = std::make_shared<RecordingTargets>();
  std::unique_ptr<testing::XKeyboard> keyboard;
  std::jthread poller;
};

TEST_F(X11PollerTest, HotkeysFireWhileAnotherClientGrabsTheKeyboard) {
  const testing::XKeyboardGrab grab(x.display());
  const unsigned ctrl = code("LCTL"), shift = code("LFSH");
  for (int round = 1; round <= 2; ++round) EXPECT_TRUE(tap({ctrl, shift})) << "round " << round;
}

TEST_F(X11PollerTest, EachOfF13ToF24Acts) {
  for (int n = 13; n <= 24; ++n) {
    const std::string name = "f" + std::to_string(n);
    bind_talk(name);
    EXPECT_TRUE(tap({code("FK" + std::to_string(n))})) << name;
  }
}

// A one-key binding tapped right after an unbound key: the unbound key wakes the thread, which
// looks just as the bound key goes down.
TEST_F(X11PollerTest, ATapRightAfterAnUnboundKeyIsNeverLost) {
  bind_talk("f9");
  const unsigned unbound = code("AB05"), bound = code("FK09");
  int lost = 0;
  for (int n = 0; n < 200; ++n) {
    keyboard->press(unbound);
    keyboard->release(unbound);
    if (!tap({bound})) ++lost;
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace qz::keys
