#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "context/capability.h"
#include "context/window_command_names.h"
#include "fake_command_services.h"
#include "fake_host.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "host/window_commands.h"
#include "platform/app_root.h"
#include "support/running_server.h"

namespace qz::host {
namespace {

using testing::FakeHost;

// Counts calls into integers owned by the test, which must outlive this object.
struct RecordingVoice : VoiceControl {
  int* stops;
  int* finishes;
  RecordingVoice(int* s, int* f) : stops(s), finishes(f) {}
  void stop_voice_servers() override { ++*stops; }
  void spawn_recording_finish() override { ++*finishes; }
};

// Keeps a remembered status as voice input does; a replay sends it as it is then.
struct RememberingVoice : VoiceControl {
  std::pair<std::string, std::string> remembered;
  std::vector<std::pair<std::string, std::string>> sent;
  void replay_voice_status() override { sent.push_back(remembered); }
};

// Stands in for a hotkey capture. The kind lives in a string of the test's, so a test can read
// which capture began, or set one as running without calling begin_capture.
struct HeldTalk : HotkeyServices {
  std::string* kind;
  bool held;
  HeldTalk(std::string* k, bool h) : kind(k), held(h) {}
  bool begin_capture(const std::string& k) override {
    *kind = k;
    // Whether talk was held down when the capture began; CommandsTest expects a recording finish
    // to be spawned for true and none for false.
    return held;
  }
  std::optional<std::pair<std::string, std::string>> end_capture() override {
    // An empty kind means no capture runs. Clearing it below makes a second end_capture come back
    // with nothing.
    if (kind->empty()) return std::nullopt;
    std::pair<std::string, std::string> ended{*kind, "ctrl+alt+m"};
    kind->clear();
    return ended;
  }
};

class CommandsTest : public ::testing::Test {
 protected:
  // Runs a command from `window`; the reply, or nothing when the name is not a command.
  std::optional<Result<Json>> call(const std::string& name, Json args, const std::string& window = "main") {
    // Stays empty unless the handler answers before invoke_handler returns; an answer given later
    // would write to a dead local.
    std::optional<Result<Json>> reply;
    const bool handled = invoke_handler(
        CommandCall{name, std::move(args), window, &host, services ? *services : fakes.services,
                    [&](Result<Json> r) { reply = std::move(r); }});
    // A name that is not a command must not answer either, so an empty result means "unknown" and
    // an error result means "known, but refused".
    if (!handled) {
      EXPECT_FALSE(reply.has_value());
    }
    return reply;
  }

  // Runs the commands with this voice input and these hotkeys from now on.
  void use(VoiceControl& voice, HotkeyServices& hotkeys) {
    // Links and keeper stay those of fakes, so opened URLs and the keep-on-top state are still
    // read there after the swap.
    services.emplace(CommandServices{fakes.links, fakes.keeper, voice, hotkeys});
  }

  // Declared before fakes and so destroyed after it: the keeper in fakes may still run a thread
  // that was turned on with this host.
  FakeHost host;
  testing::FakeCommandServices fakes;
  std::optional<CommandServices> services;
};

TEST_F(CommandsTest, OpacityAlphaSteps) {
  struct Case {
    double v;
    std::optional<std::uint8_t> alpha;
  } cases[] = {{0, 102}, {0.4, 102}, {0.5, 127}, {0.998, 254}, {0.9995, std::nullopt}, {1, std::nullopt},
               {7, std::nullopt}, {-3, 102}};
  auto& memo = host.add("memo", {100, 100}, {720, 520});
  for (const Case& c : cases) {
    // A value that no case expects, so a command that changes nothing cannot pass on the alpha
    // left by the case before.
    memo.alpha = 1;
    const auto reply = call("opacity", {{"v", c.v}}, "memo");
    ASSERT_TRUE(reply && reply->ok());
    EXPECT_TRUE(reply->value().is_null());
    EXPECT_EQ(memo.alpha, c.alpha) << "v = " << c.v;
  }
}

TEST_F(CommandsTest, ZoomIsClampedStoredAndApplied) {
  auto& main = host.add("main", {100, 100}, {452, 720});
  // The range is 0.6 to 2.0: 5 comes down to 2.0, 0.1 goes up to 0.6, and 1.25 passes unchanged.
  for (auto [f, expected] : std::vector<std::pair<Json, double>>{{5, 2.0}, {0.1, 0.6}, {1, 1.0}, {1.25, 1.25}}) {
    ASSERT_TRUE(call("zoom", {{"f", f}})->ok());
    EXPECT_DOUBLE_EQ(main.zoom, expected);
    // Held to the end of this pass only, so the next zoom can store into the same layout.
    std::lock_guard guard(host.memory().layout.lock);
    EXPECT_DOUBLE_EQ(host.memory().layout.value.zoom_factor, expected);
  }
}

TEST_F(CommandsTest, BadArgumentsAndUnknownNamesDoNothing) {
  auto& main = host.add("main", {100, 100}, {452, 720});
  host.add("bubble", {-30000, -30000}, {56, 56});
  // Wrong types, a misspelt key, an array in place of an object and missing keys. The error has to
  // name both the command and the first argument that could not be read.
  struct Case {
    const char* name;
    Json args;
    const char* argument;
  } cases[] = {{"top", {{"on", 1}}, "on"},
               {"opacity", {{"v", "0.5"}}, "v"},
               {"shrink", {{"cx", 10}, {"cyy", 10}}, "cy"},
               {"place", Json::array({1, 2}), "cx"},
               {"resize_to", {{"w", 400}}, "h"},
               {"ring", {{"kind", nullptr}}, "kind"},
               {"open_url", Json::object(), "url"}};
  for (const Case& c : cases) {
    const auto reply = call(c.name, c.args);
    ASSERT_TRUE(reply.has_value()) << c.name;
    ASSERT_FALSE(reply->ok()) << c.name;
    EXPECT_NE(reply->error().message.find(c.argument), std::string::npos) << reply->error().message;
    EXPECT_NE(reply->error().message.find(c.name), std::string::npos) << reply->error().message;
  }
  // Names are matched with their case, so "Close" is unknown although "close" is a command.
  EXPECT_FALSE(call("Close", Json::object()).has_value());
  EXPECT_FALSE(call("set_size", Json::object()).has_value());
  EXPECT_EQ(main.client.x, 100);
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(fakes.keeper.is_on());
  EXPECT_FALSE(host.exit_code.has_value());
}

TEST_F(CommandsTest, TopStartsOneKeeperPerChange) {
  host.add("main", {100, 100}, {452, 720});
  ASSERT_TRUE(call("top", {{"on", true}})->ok());
  EXPECT_TRUE(host.window("main").topmost);
  EXPECT_TRUE(fakes.keeper.is_on());
  // turn_on returns true only when the keeper was off, so here it serves as a probe that changes
  // nothing.
  EXPECT_FALSE(fakes.keeper.turn_on(host)) << "already on: no second keeper";
  ASSERT_TRUE(call("top", {{"on", false}})->ok());
  EXPECT_FALSE(host.window("main").topmost);
  EXPECT_FALSE(fakes.keeper.is_on());
  EXPECT_TRUE(fakes.keeper.turn_on(host)) << "off then on wakes the keeper again";
}

TEST_F(CommandsTest, OpenUrlPassesOnlyItsThreeSchemes) {
  // A refused URL still answers ok, so the empty list of opened links is the only sign of the
  // refusal. Upper-case HTTPS and tg: without its two slashes are refused as well.
  for (const char* url : {"HTTPS://example.org/", "mailto:a@b.c", "tg:resolve", "file:///etc/passwd", "javascript:x"}) {
    ASSERT_TRUE(call("open_url", {{"url", url}})->ok());
  }
  EXPECT_TRUE(fakes.opened.empty());
  for (const char* url : {"https://example.org/a?b", "http://x", "tg://resolve?domain=x&start=1"}) {
    ASSERT_TRUE(call("open_url", {{"url", url}})->ok());
  }
  EXPECT_EQ(fakes.opened,
            (std::vector<std::string>{"https://example.org/a?b", "http://x", "tg://resolve?domain=x&start=1"}));
}

TEST_F(CommandsTest, ResizeToKeepsTheWindowOnItsMonitor) {
  // Parked: only the size changes, the height is remembered.
  auto& main = host.add("main", {-30000, -30000}, {452, 720});
  ASSERT_TRUE(call("resize_to", {{"w", 500}, {"h", 600}})->ok());
  EXPECT_EQ(main.client.x, -30000);
  EXPECT_EQ(main.size.width, 500);
  {
    std::lock_guard guard(host.memory().layout.lock);
    EXPECT_EQ(host.memory().layout.value.main_height, 600);
  }
  // Right half: the right edge stays. Left half: the left edge stays. Too tall: top at the top.
  main.client = {1400, 100};
  main.size = {452, 720};
  call("resize_to", {{"w", 300}, {"h", 500}});
  EXPECT_EQ(main.client.x, 1400 + 452 - 300);
  main.client = {100, 900};
  main.size = {452, 720};
  // The centre at 326 is in the left half, so x stays 100. A height of 2000 does not fit the 1040
  // of the work area, so y becomes 0.
  call("resize_to", {{"w", 600}, {"h", 2000}});
  EXPECT_EQ(main.client.x, 100);
  EXPECT_EQ(main.client.y, 0);
}

TEST_F(CommandsTest, ShrinkParksMainAndPlaceBringsItBack) {
  auto& main = host.add("main", {1000, 100}, {452, 800});
  auto& bubble = host.add("bubble", {-30000, -30000}, {56, 56});
  bubble.minimized = true;
  ASSERT_TRUE(call("shrink", {{"cx", 40}, {"cy", 30}})->ok());
  EXPECT_EQ(main.client.x, -30000);
  EXPECT_FALSE(bubble.minimized);
  // The bubble's centre lands on the avatar point: 1000 + 40 is 1040, less half of its 56 pixels
  // gives 1012, and likewise 102 for y.
  EXPECT_EQ(bubble.client.x, 1000 + 40 - 28);
  EXPECT_EQ(bubble.client.y, 100 + 30 - 28);
  // A later, smaller shrink keeps the taller height; resize_to replaces it.
  main.client = {1000, 100};
  main.size = {452, 500};
  call("shrink", {{"cx", 40}, {"cy", 30}});
  {
    std::lock_guard guard(host.memory().layout.lock);
    EXPECT_EQ(host.memory().layout.value.main_height, 800);
    EXPECT_EQ(host.memory().layout.value.avatar_x, 40);
  }
  // Main is parked again by the shrink above, so this changes the remembered height without moving
  // the window.
  call("resize_to", {{"w", 452}, {"h", 380}}, "main");
  {
    std::lock_guard guard(host.memory().layout.lock);
    EXPECT_EQ(host.memory().layout.value.main_height, 380);
  }

  // place: the avatar point lands on the bubble centre, clamped into the work area.
  main.client = {-30000, -30000};
  main.size = {452, 720};
  bubble.client = {1000, 400};
  ASSERT_TRUE(call("place", {{"cx", 40}, {"cy", 30}})->ok());
  // The bubble's centre is at 1028, 428. With the avatar point at 40, 30 main would start at 988,
  // 398 and end at 1118, below the work area's 1040, so y is raised to 320.
  EXPECT_EQ(main.client.x, 1028 - 40);
  EXPECT_EQ(main.client.y, 1040 - 720) << "lowered to fit above the work area's bottom";
  EXPECT_EQ(bubble.client.x, -30000);
  EXPECT_TRUE(main.visible && main.focused);

  // Larger than the work area: the left and top edges win.
  main.size = {2500, 1500};
  bubble.client = {1000, 400};
  call("place", {{"cx", 40}, {"cy", 30}});
  EXPECT_EQ(main.client.x, 0);
  EXPECT_EQ(main.client.y, 0);

  // Without the bubble nothing moves.
  host.windows.erase("bubble");
  main.client = {5, 5};
  call("place", {{"cx", 1}, {"cy", 1}});
  call("shrink", {{"cx", 1}, {"cy", 1}});
  EXPECT_EQ(main.client.x, 5);
}

TEST_F(CommandsTest, RingCloseExpand) {
  ASSERT_TRUE(call("ring", {{"kind", "rec"}})->ok());
  EXPECT_TRUE(host.events.empty()) << "no bubble: nothing emitted";
  host.add("bubble", {1800, 100}, {56, 56});
  call("ring", {{"kind", "rec"}}, "main");
  EXPECT_EQ(host.events.back(), (std::pair<std::string, Json>{"ring", "rec"}));
  // Main parked and the bubble on screen, as shrink leaves them.
  host.add("main", {-30000, -30000}, {452, 720});
  call("expand", Json::object());
  EXPECT_EQ(host.events.back().first, "anchor");
  call("close", Json::object());
  // The fake host records the exit code and does not end anything, so it can be read after the
  // command.
  EXPECT_EQ(host.exit_code, 0);
}

TEST_F(CommandsTest, HotkeysAnswersSortedTextAndCaptureEndsTalk) {
  testing::TempDir root;
  // One value to normalise, one of the wrong type, one unknown key, and no collapse entry. The
  // answer below has the talk keys in lower case without blanks, a combination for memo and
  // collapse all the same, and no "x".
  testing::write_file(root.path() / "overlay_config.json", R"({"hotkey_talk":"Ctrl + Alt","hotkey_memo":5,"x":1})");
  platform::set_app_root_dir(root.path());
  const auto reply = call("hotkeys", nullptr);
  // The root is global to the process, so it is reset before the assertions, which could leave the
  // test early.
  platform::set_app_root_dir(std::nullopt);
  ASSERT_TRUE(reply && reply->ok());
  ASSERT_TRUE(reply->value().is_string());
  EXPECT_EQ(reply->value().get<std::string>(), R"({"collapse":"ctrl+space","memo":"ctrl+alt+m","talk":"ctrl+alt"})");

  int stops = 0, finishes = 0;
  std::string kind;
  RecordingVoice voice(&stops, &finishes);
  // Both share one kind, so it carries over when the services are swapped below.
  HeldTalk held(&kind, true), not_held(&kind, false);
  use(voice, held);
  call("capture", {{"kind", "memo"}});
  EXPECT_EQ(kind, "memo");
  EXPECT_EQ(finishes, 1);
  use(voice, not_held);
  call("capture", {{"kind", "talk"}});
  EXPECT_EQ(finishes, 1);
  // An empty kind ends the capture that runs, once, and tells the pages what the action keeps.
  kind = "memo";
  host.events.clear();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(call("capture", {{"kind", ""}})->ok());
  EXPECT_EQ(finishes, 1);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "keys");
  EXPECT_EQ(host.events[0].second, Json::parse(R"(["memo","ctrl+alt+m",true])"));

  // restart_update without a downloaded package leaves the speech servers alone.
  ASSERT_TRUE(call("restart_update", nullptr)->ok());
  EXPECT_EQ(stops, 0);
}

TEST_F(CommandsTest, EveryGrantedNameHasAHandlerAndNoOtherHasOne) {
  // The sets compare both ways at once, but a set hides duplicates, hence the size check further
  // down.
  std::set<std::string_view> named(context::kWindowCommandNames.begin(), context::kWindowCommandNames.end());
  std::set<std::string_view> handled;
  for (const auto& [name, handler] : window_command_handlers()) handled.insert(name);
  EXPECT_EQ(handled, named);
  EXPECT_EQ(named.size(), context::kWindowCommandNames.size()) << "a name listed twice";
  const auto& allowed = context::window_capability().allowed;
  for (const std::string_view name : named) EXPECT_TRUE(allowed.count(std::string(name))) << name;
  for (const auto& [key, grants] : allowed) {
    // Names starting with "plugin:" are exempt, as window_command_handlers need not hold them.
    if (key.rfind("plugin:", 0) != 0) {
      EXPECT_TRUE(handled.count(key)) << key << " granted without a handler";
    }
  }
}

TEST_F(CommandsTest, MemoAndTheVoiceStatusRunLaterOnTheLoop) {
  host.add("main", {100, 100}, {452, 720});
  ASSERT_TRUE(call("memo", Json::object())->ok());
  ASSERT_EQ(host.later.size(), 1u) << "the memo window is toggled after the answer, not during the call";
  EXPECT_EQ(host.later[0].first, std::chrono::milliseconds(0));

  // The page asks for its keys while the speech server starts; it is up before the replay runs.
  const auto voice = std::make_shared<RememberingVoice>();
  voice->remembered = {"loading", "Загружаю распознавание речи"};
  use(*voice, fakes.hotkeys);
  // Drops the queued memo task, so the count below is that of the hotkeys command alone.
  host.later.clear();
  ASSERT_TRUE(call("hotkeys", nullptr)->ok());
  EXPECT_TRUE(voice->sent.empty());
  ASSERT_EQ(host.later.size(), 1u);
  EXPECT_EQ(host.later[0].first, std::chrono::milliseconds(300));
  // Changed between the call and the delayed task: a replay that had copied the status at call
  // time would send "loading" and fail here.
  voice->remembered = {"ready", "ctrl+shift"};
  host.run_later_tasks();
  EXPECT_EQ(voice->sent, (std::vector<std::pair<std::string, std::string>>{{"ready", "ctrl+shift"}}));
  EXPECT_EQ(voice->remembered, (std::pair<std::string, std::string>{"ready", "ctrl+shift"}));
}

}  // namespace
}  // namespace qz::host
