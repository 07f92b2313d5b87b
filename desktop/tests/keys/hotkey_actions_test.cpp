// What each hotkey message sets off, and the poller thread over a scripted keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "common/file_bytes.h"
#include "keys/hotkey_poller.h"
#include "keys/hotkey_settings.h"
#include "platform/app_root.h"
#include "recording_targets.h"
#include "support/running_server.h"

namespace qz::keys {
namespace {

using Calls = std::vector<std::string>;

// Each test gets a temporary folder of its own as the application root, so overlay_config.json is
// read and written there. The override is taken back in TearDown, before `root` is destroyed, so
// that a later test does not inherit a root that no longer exists.
class HotkeyActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_app_root_dir(root.path()); }
  void TearDown() override { platform::set_app_root_dir(std::nullopt); }

  // A missing file reads as empty text, so a test that must tell the two apart has to ask for the
  // file's existence itself.
  std::string settings_text() const { return read_file_bytes(root.path() / "overlay_config.json").value_or(""); }

  testing::TempDir root;
  RecordingTargets targets;
};

TEST_F(HotkeyActionsTest, EachMessageReachesItsTarget) {
  const std::pair<HotkeyMessage, Calls> cases[] = {
      {std::monostate{}, {}},
      {TalkMessage{true}, {"main visible", "talk press"}},
      {TalkMessage{false}, {"talk release"}},
      {CollapseMessage{}, {"collapse"}},
      {MemoMessage{}, {"memo"}},
      {CaptureProgress{"memo", "ctrl+alt"}, {"keys memo ctrl+alt"}},
      {CaptureRefused{"memo", "ctrl+alt+m", "collapse"}, {"keys memo ctrl+alt+m done, taken by collapse"}},
  };
  // New targets for each case, so that the calls compared are those of one message; the empty list
  // for the none message depends on it.
  for (const auto& [message, expected] : cases) {
    RecordingTargets one;
    dispatch_hotkey(message, one);
    EXPECT_EQ(one.calls(), expected);
  }
  // None of the cases is a CaptureDone, so even the progress and refusal messages must have left
  // the folder without a settings file.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "overlay_config.json")) << "only a capture that binds writes";
}

TEST_F(HotkeyActionsTest, AFinishedCaptureIsSavedThenAnnounced) {
  // `zoom` is not a hotkey setting: it stands for the rest of the file, which a save has to carry
  // over while it adds `hotkey_memo`.
  testing::write_file(root.path() / "overlay_config.json", R"({"hotkey_talk":"alt","zoom":1.25})");
  dispatch_hotkey(CaptureDone{"memo", "ctrl+alt+n"}, targets);
  EXPECT_EQ(settings_text(), "{\n  \"hotkey_memo\": \"ctrl+alt+n\",\n  \"hotkey_talk\": \"alt\",\n  \"zoom\": 1.25\n}");
  // Any other kind rebinds collapse, in the file as in memory; the event keeps the kind.
  dispatch_hotkey(CaptureDone{"Talk", "f2"}, targets);
  // Kinds are compared with their case: "Talk" is not "talk", so f2 went to collapse and talk kept
  // alt.
  const HotkeySettings settings = load_hotkey_settings();
  EXPECT_EQ(settings.collapse, "f2");
  EXPECT_EQ(settings.talk, "alt");
  EXPECT_EQ(settings.memo, "ctrl+alt+n");
  EXPECT_EQ(settings_text().find("hotkey_Talk"), std::string::npos);
  EXPECT_EQ(targets.calls(), (Calls{"keys memo ctrl+alt+n done", "keys Talk f2 done"}));
}

TEST_F(HotkeyActionsTest, AFailedSaveIsStillAnnounced) {
  // The application root lies under a regular file, so nothing can be written there.
  testing::write_file(root.path() / "plain", "x");
  platform::set_app_root_dir(root.path() / "plain" / "root");
  dispatch_hotkey(CaptureDone{"talk", "ctrl+m"}, targets);
  EXPECT_EQ(targets.calls(), Calls{"keys talk ctrl+m done"});
  // The failed save must also leave the file that stands in the way as it was.
  EXPECT_EQ(read_file_bytes(root.path() / "plain").value_or(""), "x");
}

// Hands out the held sets of a script, one per look; the keyboard is gone after the last.
class ScriptedKeyState final : public KeyState {
 public:
  // `queried` is not owned and is written on each look, so the vector must outlive the poller
  // thread.
  ScriptedKeyState(std::deque<KeyNameSet> script, std::vector<std::size_t>* queried)
      : script_(std::move(script)), queried_(queried) {}

 protected:
  // The look is counted before the script is checked, so the one that finds it empty is recorded
  // too. An empty optional means the keyboard is gone, whereas an empty set means that no key is
  // held.
  std::optional<KeyNameSet> held_impl(const std::vector<KeyEntry>& entries) override {
    queried_->push_back(entries.size());
    if (script_.empty()) return std::nullopt;
    KeyNameSet held = std::move(script_.front());
    script_.pop_front();
    return held;
  }

 private:
  std::deque<KeyNameSet> script_;
  std::vector<std::size_t>* queried_;
};

TEST_F(HotkeyActionsTest, ThePollerRunsThePassesUntilTheKeyboardIsGone) {
  testing::write_file(root.path() / "overlay_config.json", R"({"hotkey_memo":"F5","hotkey_collapse":""})");
  LockedKeysState state;
  auto shared = std::make_shared<RecordingTargets>();
  std::vector<std::size_t> queried;
  std::deque<KeyNameSet> script = {{}, {"f5"}, {"f5"}, {"ctrl", "shift"}, {}};
  // The factory moves the script out, so it can serve one call only. The thread is declared after
  // everything it uses and so is joined before any of that is destroyed.
  std::jthread poller = start_hotkeys(state, shared, [&](std::string*) {
    return std::make_unique<ScriptedKeyState>(std::move(script), &queried);
  });
  // The join comes before the checks because the recorded calls and counts are filled while the
  // poller runs. The first f5 pass gives the memo, the second is a hold and gives nothing, ctrl
  // with shift starts talk and the last empty set releases it.
  poller.join();
  EXPECT_EQ(shared->calls(), (Calls{"memo", "main visible", "talk press", "talk release"}));
  // f5, ctrl and shift: the bound keys only, five looks and the one that found the keyboard gone.
  EXPECT_EQ(queried, (std::vector<std::size_t>(6, 3)));
}

TEST_F(HotkeyActionsTest, WithoutAKeyboardThePollerEndsAtOnce) {
  LockedKeysState state;
  auto shared = std::make_shared<RecordingTargets>();
  bool asked = false;
  std::jthread poller = start_hotkeys(state, shared, [&](std::string* why) -> std::unique_ptr<KeyState> {
    asked = true;
    *why = "no display";
    return nullptr;
  });
  poller.join();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shared->calls().empty());
  // With no settings file in the folder the default talk combination is expected, although no
  // keyboard was ever opened.
  std::lock_guard guard(state.lock);
  EXPECT_EQ(state.value.bindings.talk, (KeyNameSet{"ctrl", "shift"})) << "the bindings are set before the thread";
}

}  // namespace
}  // namespace qz::keys
