// Push to talk on the scripted audio host and the fake speech server: the press, the release with
// its half-second tail and length check, and the failed starts.
#include "voice/push_to_talk.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fake_audio_host.h"
#include "voice/engine_choice.h"
#include "voice/speech_server.h"
#include "voice/voice_services.h"
#include "voice/voice_status.h"
#include "gpu_fixture.h"

namespace qz::testing {
namespace {

using Statuses = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kMic = "Микрофон";

bool slots_empty(voice::VoiceInput& input) {
  voice::VoiceSession& session = input.state().session;
  std::lock_guard lock(session.lock);
  return !session.stop_tx && !session.samples_rx;
}

class PushToTalkTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    audio_ = std::make_shared<FakeAudioHost>();
    audio_->set_devices({microphone()});
    settings_.audio_host = audio_;
    settings_.capture_start_wait = std::chrono::seconds(3);
    apply_settings();
    context_.http = *net::HttpClient::create(std::chrono::seconds(30));
    context_.law_data_dir = root_ / "law";
  }

  void TearDown() override {
    voice::clear_recording_channels(input());
    EXPECT_TRUE(audio_->wait_for_all_closed());
    // The engine preparation thread holds its own copy of the client: it must be done before
    // the process ends, or it tears down the client after the library's global clean-up.
    EXPECT_TRUE(eventually([&] { return context_.http.use_count() == 1; })) << "a voice thread still runs";
    GpuTest::TearDown();
  }

  static FakeDevice microphone() {
    FakeDevice device;
    device.name = kMic;
    device.config = {platform::SampleFormat::f32, 1, 16000};
    return device;
  }

  void sign_in() { write_text(root_ / "data" / "session.json", R"({"name":"p","token":"t"})"); }

  // Hands `samples` samples of a steady tone to the running capture, in 10 ms blocks.
  void speak(std::size_t samples) {
    for (std::size_t sent = 0; sent < samples; sent += 160) {
      audio_->deliver(kMic, constant_block(std::min<std::size_t>(160, samples - sent), 1, 0.25f));
    }
  }

  // The statuses of push to talk, without those of the speech server's start (loading, ready).
  Statuses talk_statuses() const {
    Statuses found;
    for (const auto& s : statuses()) {
      if (s.first != "loading" && s.first != "ready") found.push_back(s);
    }
    return found;
  }

  // Waits until `count` of them arrived; they are then returned.
  Statuses statuses_after(std::size_t count) {
    EXPECT_TRUE(eventually([&] { return talk_statuses().size() >= count; })) << talk_statuses().size();
    return talk_statuses();
  }

  std::shared_ptr<FakeAudioHost> audio_;
  voice::RecognitionContext context_;
};

TEST_F(PushToTalkTest, WhatTheTailCarriesDecidesBetweenShortAndRecognition) {
  install_fake_package(false);
  script_fake_server({{"answers", {{{"text", "штраф за превышение"}}}}});
  const struct {
    std::size_t samples_after_release;
    Statuses expected;
  } cases[] = {
      {6399, {{"rec", ""}, {"short", ""}}},
      {6400, {{"rec", ""}, {"recog", ""}, {"text", "штраф за превышение"}}},
      {0, {{"rec", ""}, {"short", ""}}},
  };
  for (const auto& c : cases) {
    clear_statuses();
    voice::talk_press(input(), context_);
    ASSERT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
    // A tap: the release comes at once, and the capture goes on for half a second after it.
    voice::spawn_recording_finish(input(), context_);
    EXPECT_TRUE(slots_empty(input()));
    speak(c.samples_after_release);
    EXPECT_EQ(statuses_after(c.expected.size()), c.expected) << c.samples_after_release;
    EXPECT_TRUE(audio_->wait_for_all_closed());
  }
  const auto forms = fake_events("form");
  ASSERT_EQ(forms.size(), 1u);
  for (const auto& part : forms[0]["parts"]) {
    if (part["name"] == "file") {
      EXPECT_EQ(part["size"], 44 + 2 * 6400);
    }
  }
}

TEST_F(PushToTalkTest, RecognitionOutcomes) {
  install_fake_package(false);
  const struct {
    const char* name;
    nlohmann::json answer;
    std::pair<std::string, std::string> last;
  } cases[] = {
      {"empty text", {{"text", ""}}, {"empty", ""}},
      {"server error", {{"status", 500}, {"body", "x"}}, {"error", "распознавание не ответило: "}},
  };
  for (const auto& c : cases) {
    voice::stop_voice_servers(input());
    script_fake_server({{"answers", {c.answer}}});
    clear_statuses();
    voice::talk_press(input(), context_);
    voice::spawn_recording_finish(input(), context_);
    speak(8000);
    const auto got = statuses_after(3);
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"recog", ""})) << c.name;
    EXPECT_EQ(got[2].first, c.last.first) << c.name;
    EXPECT_TRUE(got[2].second.starts_with(c.last.second)) << c.name << ": " << got[2].second;
    EXPECT_TRUE(audio_->wait_for_all_closed());
  }
}

TEST_F(PushToTalkTest, ASecondPressIsIgnoredAndAReleaseWithoutRecordingDoesNothing) {
  install_fake_package(false);
  voice::spawn_recording_finish(input(), context_);
  EXPECT_TRUE(talk_statuses().empty());

  voice::talk_press(input(), context_);
  ASSERT_TRUE(audio_->wait_for_started(kMic, 1));
  voice::talk_press(input(), context_);
  EXPECT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
  EXPECT_EQ(audio_->open_streams(), 1u);

  voice::spawn_recording_finish(input(), context_);
  voice::spawn_recording_finish(input(), context_);
  EXPECT_EQ(statuses_after(2), (Statuses{{"rec", ""}, {"short", ""}}));
  EXPECT_EQ(talk_statuses().size(), 2u);
}

// A double tap: the second press comes within the first release's half-second tail, so the two
// taps are one recording and one question.
TEST_F(PushToTalkTest, APressWithinTheReleaseTailContinuesThatRecording) {
  install_fake_package(false);
  script_fake_server({{"answers", {{{"text", "штраф за превышение"}}}}});
  voice::talk_press(input(), context_);
  ASSERT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
  speak(4800);
  voice::spawn_recording_finish(input(), context_);
  EXPECT_TRUE(slots_empty(input()));
  speak(2400);
  voice::talk_press(input(), context_);
  EXPECT_FALSE(slots_empty(input()));
  EXPECT_EQ(audio_->open_streams(), 1u);
  speak(4800);
  voice::spawn_recording_finish(input(), context_);
  speak(8000);
  EXPECT_EQ(statuses_after(3), (Statuses{{"rec", ""}, {"recog", ""}, {"text", "штраф за превышение"}}));
  // Every voice job ended: the first release's end had nothing left to do.
  ASSERT_TRUE(input().services().stop());
  EXPECT_EQ(talk_statuses().size(), 3u);
  const auto forms = fake_events("form");
  ASSERT_EQ(forms.size(), 1u);
  for (const auto& part : forms[0]["parts"]) {
    if (part["name"] == "file") {
      EXPECT_EQ(part["size"], 44 + 2 * (4800 + 2400 + 4800 + 8000));
    }
  }
}

TEST_F(PushToTalkTest, FailedStartsReportAndLeaveTheSlotsEmpty) {
  install_fake_package(false);
  settings_.capture_start_wait = std::chrono::milliseconds(300);
  apply_settings();
  FakeDevice refusing = microphone();
  refusing.open_failure = FakeFailure{platform::AudioFailure::config_refused, ""};
  FakeDevice holding = microphone();
  holding.start_holds = true;
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    std::string message;
  } cases[] = {
      {"no device", {}, "микрофон недоступен: нет микрофона"},
      {"stream refused", {refusing}, "микрофон недоступен: The requested stream configuration is not supported by the device."},
      {"no start report", {holding}, "микрофон не ответил. Выберите другой в настройках"},
  };
  for (const auto& c : cases) {
    audio_->set_devices(c.devices, c.devices.empty() ? std::nullopt : std::optional<std::size_t>(0));
    clear_statuses();
    voice::talk_press(input(), context_);
    EXPECT_EQ(talk_statuses(), (Statuses{{"error", c.message}})) << c.name;
    EXPECT_TRUE(slots_empty(input())) << c.name;
    voice::spawn_recording_finish(input(), context_);
    EXPECT_EQ(talk_statuses().size(), 1u) << c.name;
  }
  // The capture that never reported ends as soon as it gets going: nobody holds its stop sender.
  audio_->release_starts();
  EXPECT_TRUE(audio_->wait_for_all_closed());
}

TEST_F(PushToTalkTest, WithoutAPackageThePressWaitsUnlessSignedIn) {
  pin_unreachable_package(false);
  voice::remember_voice_status(input(), "loading", "Скачиваю модель речи: 35% из 539 МБ, один раз");
  voice::talk_press(input(), context_);
  const auto waits = [&] {
    Statuses found;
    for (const auto& s : statuses()) {
      if (s.first == "wait") found.push_back(s);
    }
    return found;
  };
  EXPECT_EQ(waits(), (Statuses{{"wait", "Голос еще скачивается (модель речи: 35% из 539 МБ). Пока напишите вопрос"}}));
  EXPECT_TRUE(slots_empty(input()));
  EXPECT_EQ(audio_->open_streams(), 0u);
  // The press started the package check, which fails here (no package can be downloaded).
  ASSERT_TRUE(eventually([&] {
    const auto s = statuses();
    return !s.empty() && s.back().second.ends_with("Повторю при следующем нажатии");
  })) << (statuses().empty() ? "" : statuses().back().first + " " + statuses().back().second);

  // Signed in, recognition can go to the web service: the press records.
  sign_in();
  clear_statuses();
  voice::talk_press(input(), context_);
  EXPECT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
  EXPECT_FALSE(slots_empty(input()));
}

// This build has no engine at all: the press says so once and starts no download; signed in, the
// press records for the web service.
TEST_F(PushToTalkTest, InABuildWithoutLocalRecognitionThePressSaysSoUnlessSignedIn) {
  voice::talk_press(input(), context_);
  EXPECT_EQ(statuses(), (Statuses{{"wait", std::string(voice::kNoLocalRecognitionWait)}}));
  EXPECT_EQ(input().services().running(), 0u);
  EXPECT_TRUE(slots_empty(input()));
  EXPECT_EQ(audio_->open_streams(), 0u);

  sign_in();
  clear_statuses();
  voice::talk_press(input(), context_);
  EXPECT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
}

TEST_F(PushToTalkTest, TheSpeechServerStartsWhileThePlayerSpeaks) {
  install_fake_package(false);
  script_fake_server({});
  voice::talk_press(input(), context_);
  EXPECT_TRUE(eventually([&] { return voice::server_running(input(), false) && fake_events("args").size() == 1; }));
  EXPECT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
}

// Whether the file `name` in the watched folder has been opened since the last look.
bool opened(int watch, const std::string& name) {
  alignas(inotify_event) char buffer[4096];
  bool seen = false;
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && name == event->name) seen = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  return seen;
}

TEST_F(PushToTalkTest, TheCorrectionsVocabularyIsReadWhileThePlayerSpeaks) {
  sign_in();
  const auto folder = context_.law_data_dir / "voice";
  std::filesystem::create_directories(folder);
  write_text(folder / "voice.json", R"({"order": []})");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
  voice::talk_press(input(), context_);
  EXPECT_TRUE(eventually([&] { return opened(watch, "voice.json"); })) << "nothing read the vocabulary while recording";
  EXPECT_EQ(talk_statuses(), (Statuses{{"rec", ""}}));
  close(watch);
}

TEST(VoiceWaitMessage, DetailFromTheRememberedDownload) {
  const struct {
    const char* status;
    const char* message;
    const char* expected;
  } cases[] = {
      {"loading", "Скачиваю распознавание речи: 5% из 2 МБ, один раз",
       "Голос еще скачивается (распознавание речи: 5% из 2 МБ). Пока напишите вопрос"},
      {"loading", "Скачиваю модель тишины", "Голос еще скачивается (модель тишины). Пока напишите вопрос"},
      {"loading", "Скачиваю модель речи: 40% из 190 МБ, один раз",
       "Голос еще скачивается (модель речи: 40% из 190 МБ). Пока напишите вопрос"},
      {"loading", "Скачиваю Скачиваю модель, один раз, один раз", "Голос еще скачивается (модель). Пока напишите вопрос"},
      // Any other loading message stands whole; the two parts are cut at its ends only.
      {"loading", "Загружаю распознавание речи", "Голос еще скачивается (Загружаю распознавание речи). Пока напишите вопрос"},
      {"loading", "Снова Скачиваю модель, один раз: 5%",
       "Голос еще скачивается (Снова Скачиваю модель, один раз: 5%). Пока напишите вопрос"},
      {"error", "Скачиваю модель речи: 5% из 2 МБ, один раз", "Голос еще скачивается. Пока напишите вопрос"},
      {"", "", "Голос еще скачивается. Пока напишите вопрос"},
  };
  for (const auto& c : cases) EXPECT_EQ(voice::voice_wait_message(c.status, c.message), c.expected) << c.message;
}

}  // namespace
}  // namespace qz::testing
