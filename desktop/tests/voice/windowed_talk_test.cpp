// The windowed test program under openbox: a press of the talk hotkey records, through the
// scripted audio host or through the platform's own host from a private sound server fed with
// speech, the fake speech server hears the recording, and the main page asks the question it
// recognised.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "private_sound_server.h"
#include "support/child_process.h"
#include "support/fake_services.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/engine_choice.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kQuestion = "штраф за превышение скорости";
// Near the avatar's centre in the main page's header, and the window's background.
constexpr int kAvatarX = 26;
constexpr int kAvatarY = 24;
constexpr unsigned long kMainBackground = 0x09090d;

// Sample data, the fake web service signed in (its recognition fails, unscripted, so the local
// speech server hears the recording) and the windowed test program on a private X server.
class WindowedTalkTest : public ::testing::Test {
 protected:
  // Starts the program with this voice input (QZ_TEST_VOICE, its stream log added) and this one
  // answer of the fake speech server, and waits until its main page is drawn.
  void start_program(json voice, const json& answer,
                     const std::vector<std::pair<std::string, std::string>>& more_env = {}) {
    ChildProcess sample({.args = {"/usr/bin/python3",
                                  std::string(std::getenv("QZ_SOURCE_DIR")) + "/scripts/make_sample_data.py",
                                  data_.path().string()},
                         .env = test_environment({})});
    ASSERT_EQ(sample.wait_for(std::chrono::seconds(60)), 0);
    if (signed_in_) write_file(root_.path() / "data" / "session.json", R"({"name":"Тестер","token":"test-token"})");
    voice["fake_server"] = QZ_FAKE_WHISPER_SERVER;
    voice["packages"] = packages_;
    voice["stream_log"] = streams_log().string();
    write_file(work_.path() / "voice.json", voice.dump());
    write_file(work_.path() / "whisper.json", json{{"log", heard_log().string()}, {"answers", {answer}}}.dump());

    auto vars = x_.env();
    vars.insert(vars.end(), {{"QZ_DESK_DATA", data_.path().string()},
                             {"QZ_APP_ROOT", root_.path().string()},
                             {"QZ_NO_UPDATE", "1"},
                             {"QZ_PORT", "0"},
                             {"QZ_VOICE_CPU", "1"},
                             {"QZ_REMOTE", fake_.base() + "/ai"},
                             {"QZ_SITE", fake_.base()},
                             {"QZ_TEST_VOICE", (work_.path() / "voice.json").string()},
                             {"QZ_FAKE_WHISPER_SCRIPT", (work_.path() / "whisper.json").string()}});
    vars.insert(vars.end(), more_env.begin(), more_env.end());
    program_.emplace(std::vector<std::string>{}, vars, test_program_path());
    const auto port = program_->wait_for_port();
    ASSERT_TRUE(port.has_value());
    port_ = *port;
    // Placed, and its page drawn (the avatar covers the background), so it hears the events.
    ASSERT_TRUE(eventually(60, [&] {
      for (const auto& w : find_windows(x_.display(), "Zumbrix5 AI")) {
        if (w.width <= 100 || !w.mapped || w.x < -10000) continue;
        const auto pixel = screen_pixel(x_.display(), w.x + kAvatarX, w.y + kAvatarY);
        if (pixel && *pixel != kMainBackground && *pixel != 0) return true;
      }
      return false;
    }));
  }

  // Presses the default talk hotkey ctrl+shift and holds it until a stream records; a press
  // that started none within 20 s is let go and made again, three times at most.
  bool hold_talk_hotkey_until_recording() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      keyboard_.press(ctrl_);
      keyboard_.press(shift_);
      if (eventually(20, [&] { return read_text(streams_log()).find('\n') != std::string::npos; })) return true;
      release_talk_hotkey();
    }
    return false;
  }
  void release_talk_hotkey() {
    keyboard_.release(shift_);
    keyboard_.release(ctrl_);
  }

  // The one recording that the fake speech server heard, once it did.
  std::optional<json> heard_form() {
    std::vector<json> forms;
    if (!eventually(60, [&] { return (forms = fake_server_events(heard_log(), "form")).size() == 1; })) {
      ADD_FAILURE() << "voice log:\n" << read_text(root_.path() / "data" / "voice" / "voice.log");
      return std::nullopt;
    }
    return forms[0];
  }

  // The body of the page's question to the web service, once it asked.
  json asked() {
    json body;
    EXPECT_TRUE(eventually(60, [&] {
      const json requests = fake_.requests("/ai/v1/ask");
      if (requests.empty()) return false;
      body = json::parse(requests.back()["body"].get<std::string>(), nullptr, false);
      return true;
    }));
    return body;
  }

  // The voice statuses the program emitted so far, as (status, message).
  std::vector<std::pair<std::string, std::string>> emitted() const { return logged_statuses(statuses_log()); }

  std::filesystem::path streams_log() const { return work_.path() / "streams.log"; }
  std::filesystem::path statuses_log() const { return work_.path() / "statuses.log"; }
  std::filesystem::path heard_log() const { return work_.path() / "whisper.jsonl"; }

  bool signed_in_ = true;
  std::uint16_t port_ = 0;
  json packages_ = {"cpu"};
  XSession x_;
  TempDir data_, root_, work_;
  FakeServices fake_;
  XKeyboard keyboard_{x_.display()};
  const unsigned ctrl_ = keyboard_.code("LCTL");
  const unsigned shift_ = keyboard_.code("LFSH");
  // Declared before the program, so that the program stops first.
  std::optional<PrivateSoundServer> sound_;
  std::optional<WindowedProgram> program_;
};

TEST_F(WindowedTalkTest, ATapOfTheTalkHotkeyBecomesTheAskedQuestion) {
  // Five times real time, so a loaded machine still fills the half-second tail.
  start_program({{"microphones", {{{"name", "Микрофон"}, {"level", 0.25}, {"block_frames", 800}}}},
                 {"default_microphone", 0}},
                {{"text", kQuestion}});
  if (HasFatalFailure()) return;
  // Let go as soon as the microphone records: the half second that the recording goes on after
  // the release carries the question.
  ASSERT_TRUE(hold_talk_hotkey_until_recording()) << "the talk hotkey never started a recording";
  release_talk_hotkey();
  EXPECT_EQ(read_text(streams_log()), "Микрофон\n");

  ASSERT_TRUE(heard_form());
  EXPECT_EQ(asked().value("question", ""), kQuestion);
  EXPECT_EQ(fake_.requests("/ai/v1/stt").size(), 1u);
  EXPECT_FALSE(program_->wait_for_exit(0).has_value());
}

TEST_F(WindowedTalkTest, SpeechHeardThroughTheSoundServerBecomesTheAskedQuestion) {
  const std::string speech = russian_speech(work_.path());
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  // The server joins the X session's home and runtime folder, which the program gets.
  sound_.emplace(work_.path() / "sound", PrivateSoundServer::now, x_.home());
  ASSERT_TRUE(sound_->ready()) << read_text(sound_->log());
  RealTimeFeeder feeder(sound_->fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());
  // The question only when the recording has sound.
  start_program({{"system_audio", true}, {"capture_start_wait_ms", 20000}}, {{"text_when_sound", kQuestion}},
                sound_->pulse_env());
  if (HasFatalFailure()) return;

  // Held until a whole round of speech and silence has been offered since the stream records,
  // so the recording has the whole speech even when the sound server passes it on late.
  ASSERT_TRUE(hold_talk_hotkey_until_recording()) << "the talk hotkey never started a recording";
  const std::size_t from = feeder.pieces();
  ASSERT_TRUE(eventually([&] { return feeder.pieces() >= from + feeder.round_pieces(); }));
  release_talk_hotkey();

  const auto form = heard_form();
  ASSERT_TRUE(form);
  EXPECT_GT((*form)["parts"][0]["peak"].get<double>(), 0.05) << form->dump();
  EXPECT_EQ(asked().value("question", ""), kQuestion);
  EXPECT_EQ(fake_.requests("/ai/v1/stt").size(), 1u);
  EXPECT_FALSE(program_->wait_for_exit(0).has_value());
}

// Built without any voice package item (the Linux build's defaults) and signed out: no download is
// tried or reported, at start or after the (here shortened) retry pause, and both the talk key and
// the microphone test tell the player that this build only recognises speech through the web
// service.
TEST_F(WindowedTalkTest, ABuildWithoutLocalRecognitionSaysSoAndTriesNoDownload) {
  signed_in_ = false;
  packages_ = json::array();
  // A speech server left in the voice folder: once it has ended, the start-up reaper has run, and
  // the package check it would start has had its whole cycle of attempts.
  const auto stray_path = root_.path() / "data" / "voice" / "whisper-cpu" / "whisper-server";
  std::filesystem::create_directories(stray_path.parent_path());
  std::filesystem::copy_file(QZ_FAKE_WHISPER_SERVER, stray_path);
  write_file(work_.path() / "stray.json", json{{"never_listen", true}}.dump());
  ChildProcess stray({.args = {stray_path.string(), "-m", "m.bin", "--host", "127.0.0.1", "--port", "1", "-l", "ru",
                               "-t", "2", "-bs", "2", "--vad", "-vm", "s.bin"},
                      .env = test_environment({{"QZ_FAKE_WHISPER_SCRIPT", (work_.path() / "stray.json").string()}}),
                      .stdout_fd = kNullStream, .stderr_fd = kNullStream});
  start_program({{"microphones", {{{"name", "Микрофон"}, {"level", 0.25}}}},
                 {"default_microphone", 0},
                 {"retry_pause_ms", 0},
                 {"status_log", statuses_log().string()}},
                {{"text", kQuestion}});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(stray.wait_for(std::chrono::seconds(20)).has_value()) << "the reaper never ran";

  keyboard_.press(ctrl_);
  keyboard_.press(shift_);
  const bool said = eventually(20, [&] { return !emitted().empty(); });
  release_talk_hotkey();
  ASSERT_TRUE(said) << "the talk press sent nothing";
  const std::pair<std::string, std::string> wait{"wait", std::string(voice::kNoLocalRecognitionWait)};
  EXPECT_EQ(emitted(), (std::vector{wait}));
  EXPECT_EQ(read_text(streams_log()), "");

  const auto test = http_request(port_, "POST", "/ui/voice/test");
  EXPECT_EQ(json::parse(test.body, nullptr, false), (json{{"error", voice::kNoLocalRecognition}})) << test.body;
  const auto status = json::parse(http_request(port_, "GET", "/ui/voice/status").body, nullptr, false);
  EXPECT_EQ(status.value("state", ""), "ready") << status.dump();
  EXPECT_EQ(emitted(), (std::vector{wait}));
  EXPECT_FALSE(program_->wait_for_exit(0).has_value());
}

}  // namespace
}  // namespace qz::testing
