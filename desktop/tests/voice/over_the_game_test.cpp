// One player's session over a game, in one run of the windowed test program built without local
// speech recognition: openbox with the Russian layout locked, a focused full-screen stand-in game,
// another client grabbing the keyboard for a while and a private sound server. The main window
// shown by the talk key or the show route and the memo come up over the game, the hotkeys fire
// during the grab and no tap of a one-key binding is lost, the settings page captures
// combinations with Space and Enter, the talk key and the microphone test say what this build
// cannot do, and a hung sound server holds up neither the microphone list nor the other routes.
// Screenshots go to window-shots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/collapse_key_button.h"
#include "host/fullscreen_stand_in.h"
#include "host/program_windows.h"
#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_keyboard_grab.h"
#include "host/x_session.h"
#include "private_sound_server.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/engine_choice.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr unsigned long kGameColour = 0x00ff00;  // drawn by no page of the program
constexpr int kTaps = 20;

void shoot(const XSession& x, const std::string& name) {
  std::filesystem::create_directories("window-shots");
  screenshot(x.display(), "window-shots/" + name + ".png");
}

TEST(OverTheGame, WindowsHotkeysAndVoiceServeThePlayerInOneRun) {
  XSession x;
  ASSERT_TRUE(set_keyboard_layouts(x.display(), "us,ru"));
  XKeyboard keyboard(x.display());
  keyboard.lock_group(1);
  ASSERT_EQ(keyboard.group(), 1u) << "the Russian layout is not the locked one";

  TempDir data, root, work;
  write_file(data.path() / "servers.json", R"({"laws":[]})");
  // The memo on a one-key binding, the other two on their defaults.
  write_file(root.path() / "overlay_config.json", R"({"hotkey_memo":"f9"})");
  const auto statuses = work.path() / "statuses.log";
  const auto streams = work.path() / "streams.log";
  write_file(work.path() / "voice.json", json{{"system_audio", true},
                                              {"retry_pause_ms", 0},
                                              {"status_log", statuses.string()},
                                              {"stream_log", streams.string()}}
                                             .dump());
  PrivateSoundServer sound(work.path() / "sound", PrivateSoundServer::now, x.home());
  ASSERT_TRUE(sound.ready()) << read_text(sound.log());
  auto vars = program_env(x, data, root);
  vars.insert(vars.end(), sound.pulse_env().begin(), sound.pulse_env().end());
  vars.emplace_back("QZ_TEST_VOICE", (work.path() / "voice.json").string());
  // Started at log-on: the main window stays hidden until the talk key shows it.
  WindowedProgram program({"--autostart"}, vars, test_program_path());
  const auto port = program.wait_for_port();
  ASSERT_TRUE(port.has_value());
  // A request that gets no answer fails the test with its route, and the run goes on.
  const auto request = [&](const std::string& method, const std::string& target) {
    try {
      return http_request(*port, method, target);
    } catch (const std::exception& e) {
      ADD_FAILURE() << method << " " << target << ": " << e.what();
      return RawResponse{};
    }
  };
  ASSERT_TRUE(eventually(60, [&] {
    const Windows w = look(x);
    return window_parked(w.bubble) && window_parked(w.memo);
  })) << describe(look(x));
  const auto mics = [&] { return json::parse(request("GET", "/ui/voice/mics").body, nullptr, false); };
  json good;
  ASSERT_TRUE(eventually([&] { return !(good = mics())["list"].empty(); })) << good.dump();

  FullscreenStandIn game(x.display(), kGameColour);
  const auto game_has_screen = [&] { return eventually(30, [&] { return game.holds_screen_and_focus(); }); };
  ASSERT_TRUE(game_has_screen()) << "the stand-in game is not full-screen with the focus; active "
                                 << active_window(x.display()) << ", game " << game.id() << "; " << describe(look(x));

  // The talk key, signed out: the main window comes up over the game with the focus, and the
  // player is told that this build recognises speech only once signed in; nothing records.
  const std::pair<std::string, std::string> wait{"wait", std::string(voice::kNoLocalRecognitionWait)};
  const auto told = [&] {
    const auto all = logged_statuses(statuses);
    return std::count(all.begin(), all.end(), wait);
  };
  ASSERT_TRUE(keyboard.hold_until({"LCTL", "LFSH"}, [&] {
    const Windows w = look(x);
    return game.covered_by(w.main) && active_window(x.display()) == w.main->id;
  })) << describe(look(x)) << "; active " << active_window(x.display());
  shoot(x, "one-run-talk-key-over-game");
  EXPECT_TRUE(eventually([&] { return told() == 1; })) << "the talk press said nothing";

  // The player clicks into the game: it covers the main window again.
  ASSERT_TRUE(game_has_screen()) << describe(look(x));
  {
    const XKeyboardGrab grab(x.display());
    // The memo hotkey during the grab: the memo shows over the game, which keeps the focus.
    ASSERT_TRUE(keyboard.hold_until({"FK09"}, [&] { return game.covered_by(look(x).memo); })) << describe(look(x));
    EXPECT_EQ(active_window(x.display()), game.id()) << "the memo took the focus";
    game.activate();
    ASSERT_TRUE(sync_window_manager(x.display()));
    EXPECT_TRUE(game.covered_by(look(x).memo)) << "the raised game covers the memo";

    // Each tap of the memo key right after an unbound key, which wakes the hotkey thread just
    // before it. The talk key before each one fires only on a look that finds the memo key up,
    // so no look can miss the memo key's release and press between two of its looks.
    std::string lost;
    for (int tap = 1; tap <= kTaps; ++tap) {
      ASSERT_TRUE(keyboard.hold_until({"LCTL", "LFSH"}, [&] { return told() == 1 + tap; })) << "talk " << tap;
      const bool shown = window_on_screen(look(x).memo);
      keyboard.press(keyboard.code("AB05"));
      keyboard.release(keyboard.code("AB05"));
      const auto toggled = [&] {
        const auto memo = look(x).memo;
        return shown ? window_parked(memo) : window_on_screen(memo);
      };
      if (!keyboard.hold_until({"FK09"}, toggled)) lost += " " + std::to_string(tap) + " (" + describe(look(x)) + ")";
    }
    EXPECT_EQ(lost, "") << "taps lost of " << kTaps;
    ASSERT_TRUE(window_on_screen(look(x).memo) ||
                keyboard.hold_until({"FK09"}, [&] { return window_on_screen(look(x).memo); }));
    EXPECT_TRUE(game.covered_by(look(x).memo)) << describe(look(x));
    EXPECT_EQ(active_window(x.display()), game.id());
    shoot(x, "one-run-memo-over-game");
  }

  // The player asks for the main window (the show route, as the tray's «Открыть окно»): it comes
  // up over the game with the focus, so that the settings page gets the keys.
  EXPECT_EQ(request("POST", "/ui/show").status, 200);
  ASSERT_TRUE(eventually(30, [&] {
    const Windows w = look(x);
    return game.covered_by(w.main) && active_window(x.display()) == w.main->id;
  })) << describe(look(x)) << "; active " << active_window(x.display());

  // The settings page captures each combination every time, in turn, so each save replaces
  // another binding.
  CollapseKeyButton button(x, keyboard);
  ASSERT_TRUE(button.open(*look(x).main)) << "the settings page with the collapse key button";
  const auto& combinations = space_and_enter_combinations();
  std::vector<int> saved(combinations.size());
  std::string missed;
  for (int round = 0; round < 5; ++round) {
    for (std::size_t i = 0; i < combinations.size(); ++i) {
      const KeyCombination& c = combinations[i];
      if (!button.press_combination(c)) {
        missed += " " + c.spec + ": not shown;";
      } else if (eventually(10, [&] { return saved_collapse_key(root.path()) == c.spec && !button.waiting(); })) {
        ++saved[i];
      } else {
        missed += " " + c.spec + ": saved " + saved_collapse_key(root.path()) + (button.waiting() ? ", waiting;" : ";");
      }
    }
  }
  for (std::size_t i = 0; i < combinations.size(); ++i) EXPECT_EQ(saved[i], 5) << combinations[i].spec << missed;

  const auto test = request("POST", "/ui/voice/test");
  EXPECT_EQ(json::parse(test.body, nullptr, false), (json{{"error", voice::kNoLocalRecognition}})) << test.body;
  EXPECT_EQ(read_text(streams), "");

  // The sound server hangs: the list still answers, from the last probe that came back, and so
  // do the other routes while 50 listings wait.
  sound.freeze();
  EXPECT_EQ(mics(), good);
  const std::string mics_request =
      "GET /ui/voice/mics HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 50; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(waiting.back()->send(mics_request));
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(request("GET", "/ui/laws").status, 404);  // answered: this data has no laws
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    RawResponse answer;
    try {
      answer = waiting[i]->read_response(std::chrono::seconds(30));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "listing " << i << ": " << e.what();
    }
    EXPECT_EQ(answer.status, 200) << "listing " << i;
    EXPECT_EQ(json::parse(answer.body, nullptr, false), good) << answer.body;
  }
  sound.thaw();

  // No download was tried or reported along the way.
  for (const auto& [status, message] : logged_statuses(statuses)) {
    EXPECT_TRUE(status == "ready" || (std::pair{status, message} == wait)) << status << ": " << message;
  }
  EXPECT_EQ(told(), 1 + kTaps);
  const auto status = json::parse(request("GET", "/ui/voice/status").body, nullptr, false);
  EXPECT_EQ(status.value("state", ""), "ready") << status.dump();
  EXPECT_FALSE(program.wait_for_exit(0).has_value());
}

}  // namespace
}  // namespace qz::testing
