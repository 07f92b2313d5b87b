/*
 * Runs voice::mic_test_task against a fake audio host and a scripted recognition server and
 * compares the JSON it returns: the peak with a text and the time in tenths of a second, or an
 * error with the peak where sound was measured. The same fixture checks which names
 * voice::list_microphones gives. Changes to settings_ reach the code under test through
 * apply_settings(), and a host is given up only after its held starts are released and its streams
 * have closed.
 */
#include "voice/mic_list.h"
#include "voice/mic_test.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture_runner.h"
#include "gpu_fixture.h"
#include "voice/engine_choice.h"
#include "voice/speech_server.h"
#include "voice/voice_services.h"

namespace qz::testing {
namespace {

using nlohmann::json;
using platform::AudioFailure;

FakeDevice fed_device(std::string name, float value) {
  FakeDevice d = fake_device(std::move(name), {platform::SampleFormat::f32, 1, 16000});
  // One block of 160 equal samples, so the expected peak is the magnitude of the value: -0.5 gives
  // 0.5.
  d.feed = {std::vector<float>(160, value)};
  return d;
}

class MicTestTest : public GpuTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp so that it already holds when that runs.
    driver_present_ = false;
    GpuTest::SetUp();
    host_ = std::make_shared<FakeAudioHost>();
    settings_.audio_host = host_;
    // Bounds the case where the start never reports; with the short recording below it keeps each
    // test quick.
    settings_.capture_start_wait = std::chrono::milliseconds(300);
    settings_.mic_test_length = std::chrono::milliseconds(100);
    apply_settings();
    context_.http = *net::HttpClient::create(std::chrono::seconds(30));
    context_.law_data_dir = root_ / "law";
    // A loopback address stands for the web service, so a signed-in test gets its failure without
    // leaving the machine.
    context_.remote_base = "http://127.0.0.1:1";
  }

  void TearDown() override {
    // Held starts are released first, because a capture still waiting in its start could not close
    // and the wait below would fail.
    host_->release_starts();
    EXPECT_TRUE(host_->wait_for_all_closed());
    GpuTest::TearDown();
  }

  void answer_with(json answer) { script_fake_server({{"answers", {std::move(answer)}}}); }

  std::shared_ptr<FakeAudioHost> host_;
  voice::RecognitionContext context_;
};

TEST_F(MicTestTest, Replies) {
  const std::string silent = "микрофон молчит: звук не пришел. Выберите другое устройство";
  const struct {
    const char* name;
    std::function<void()> arrange;
    json reply;  // "sec" is checked apart: a number of at most one decimal
  } cases[] = {
      {"no device", [this] { install_fake_package(false); host_->set_devices({}); },
       {{"error", "микрофон недоступен: нет микрофона"}}},
      {"the start never reports",
       [this] {
         install_fake_package(false);
         FakeDevice held = fed_device("mic", 0.5f);
         held.start_holds = true;
         host_->set_devices({held});
       },
       {{"error", "микрофон не ответил"}}},
      {"an unsupported format", [this] {
         install_fake_package(false);
         host_->set_devices({fake_device("mic", {platform::SampleFormat::i32, 1, 48000})});
       },
       {{"error", "микрофон недоступен: формат I32"}}},
      {"a muted microphone", [this] { install_fake_package(false); host_->set_devices({fed_device("mic", 0.0f)}); },
       {{"error", silent}, {"peak", 0.0}}},
      {"a peak just below 0.003",
       [this] { install_fake_package(false); host_->set_devices({fed_device("mic", 0.0029f)}); },
       {{"error", silent}, {"peak", 0.0029}}},
      {"a peak of exactly 0.003 is recognised",
       [this] {
         // Together with the case above this fixes the boundary: 0.0029 counts as silence, 0.003
         // goes on to recognition.
         install_fake_package(false);
         answer_with({{"text", "тихо"}});
         host_->set_devices({fed_device("mic", 0.003f)});
       },
       {{"peak", 0.003}, {"text", "тихо"}}},
      {"sound and a text",
       [this] {
         install_fake_package(false);
         // The text comes back trimmed and with inner runs of spaces made one. The negative
         // samples of this case show that the peak is a magnitude.
         answer_with({{"text", " проверка  связи "}});
         host_->set_devices({fed_device("mic", -0.5f)});
       },
       {{"peak", 0.5}, {"text", "проверка связи"}}},
      {"sound but no words",
       [this] {
         install_fake_package(false);
         // An empty text is a result and not an error: the reply carries it and has no "error"
         // key.
         answer_with({{"text", ""}});
         host_->set_devices({fed_device("mic", 0.5f)});
       },
       {{"peak", 0.5}, {"text", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    json reply = voice::mic_test_task(input(), context_);
    if (reply.contains("sec")) {
      ASSERT_TRUE(reply["sec"].is_number());
      const double tenths = reply["sec"].get<double>() * 10;
      // A value in tenths becomes whole when multiplied by ten: 0.3 gives 3, while 0.35 would give
      // 3.5 and fail. The tolerance absorbs binary rounding.
      EXPECT_NEAR(tenths, std::round(tenths), 1e-3);
      reply.erase("sec");
      // The time may come only with a text, be it an empty one; an error reply that carried it
      // fails here.
      EXPECT_TRUE(c.reply.contains("text"));
    }
    // The dump has its keys in sorted order, so the comparison is exact and an extra key fails it.
    // It also fixes how the peak is written: 0.0029f merely widened to a double would print more
    // digits than 0.0029.
    EXPECT_EQ(reply.dump(), c.reply.dump());
    // Puts the fixture back for the next case: the held start is let go, the streams close, the
    // recognition server stops, and a new host replaces the one whose devices this case set.
    host_->release_starts();
    EXPECT_TRUE(host_->wait_for_all_closed());
    voice::stop_voice_servers(input());
    host_ = std::make_shared<FakeAudioHost>();
    settings_.audio_host = host_;
    apply_settings();
  }
}

TEST_F(MicTestTest, RecognitionFailureKeepsThePeak) {
  install_fake_package(false);
  answer_with({{"status", 500}, {"body", "{}"}});
  host_->set_devices({fed_device("mic", 0.25f)});
  const json reply = voice::mic_test_task(input(), context_);
  // The peak is measured before recognition, so it survives the failure. 0.25 is exact in binary
  // and can be compared directly.
  EXPECT_EQ(reply["peak"], 0.25);
  ASSERT_TRUE(reply["error"].is_string());
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("распознавание не ответило: ")) << reply.dump();
  // Nothing but the peak and the error: neither a time nor a text.
  EXPECT_EQ(reply.size(), 2u);
}

TEST_F(MicTestTest, RecognitionTimeInTenths) {
  install_fake_package(false);
  answer_with({{"text", "да"}, {"delay_ms", 300}});
  host_->set_devices({fed_device("mic", 0.5f)});
  const json reply = voice::mic_test_task(input(), context_);
  ASSERT_TRUE(reply.contains("sec")) << reply.dump();
  // The answer is delayed by 300 ms, so the time cannot come out below 0.3.
  EXPECT_GE(reply["sec"].get<double>(), 0.3);
  EXPECT_EQ(reply["text"], "да");
}

TEST_F(MicTestTest, WithoutThePackageOrASignInTheDownloadStarts) {
  pin_unreachable_package(false);
  host_->set_devices({fed_device("mic", 0.5f)});
  EXPECT_EQ(voice::mic_test_task(input(), context_), (json{{"error", "голос еще скачивается"}}));
  // The refusal leaves no stream open, though a device with sound is there.
  EXPECT_EQ(host_->open_streams(), 0u);
  // The check's three attempts fail (nothing can be downloaded) and end with this status.
  EXPECT_TRUE(eventually([&] {
    // The check runs in the background, so its end is polled for. The last message is the one to
    // look at, since earlier attempts announce a retry in a minute.
    const auto s = statuses();
    return !s.empty() && s.back().first == "error" && s.back().second.ends_with("Повторю при следующем нажатии");
  }));
}

TEST_F(MicTestTest, InABuildWithoutLocalRecognitionTheTestSaysSoUnlessSignedIn) {
  host_->set_devices({fed_device("mic", 0.5f)});
  EXPECT_EQ(voice::mic_test_task(input(), context_), (json{{"error", voice::kNoLocalRecognition}}));
  EXPECT_EQ(host_->open_streams(), 0u);
  // No background job runs either, so no package check was started.
  EXPECT_EQ(input().services().running(), 0u);
  EXPECT_TRUE(statuses().empty());

  // Signed in, the test records; the web service does not answer here, and local recognition
  // has nothing to offer: the player is told to repeat or type, not to sign in.
  write_text(root_ / "data" / "session.json", json{{"name", "p"}, {"token", "tok"}}.dump());
  const json reply = voice::mic_test_task(input(), context_);
  EXPECT_EQ(reply["peak"], 0.5) << reply.dump();
  EXPECT_EQ(reply.value("error", ""), "распознавание не ответило: повторите или напишите вопрос") << reply.dump();
  EXPECT_TRUE(statuses().empty());
}

TEST_F(MicTestTest, SignedInWithoutThePackageTheTestStillRecords) {
  pin_unreachable_package(false);
  write_text(root_ / "data" / "session.json", json{{"name", "p"}, {"token", "tok"}}.dump());
  host_->set_devices({fed_device("mic", 0.5f)});
  // The session file written above makes the player signed in, which is enough to record. The
  // missing package shows up only at recognition, hence a peak and an error together.
  const json reply = voice::mic_test_task(input(), context_);
  EXPECT_EQ(reply["peak"], 0.5) << reply.dump();
  EXPECT_EQ(reply.value("error", ""), "распознавание не ответило: голос еще скачивается") << reply.dump();
  EXPECT_TRUE(eventually([&] {
    const auto s = statuses();
    return !s.empty() && s.back().second.ends_with("Повторю при следующем нажатии");
  }));
}

TEST_F(MicTestTest, ThePushToTalkRecordingAndOtherCaptures) {
  install_fake_package(false);
  FakeDevice raw = fed_device("hw:0,0", 0.5f);
  // The device takes one capture at a time, which the second half of the test relies on.
  raw.exclusive = true;
  host_->set_devices({raw});
  {
    SCOPED_TRACE("a running push-to-talk recording refuses the test");
    auto stop = make_channel<voice::StopMessage>();
    {
      std::lock_guard lock(input().state().session.lock);
      // A sender in the session is what marks a push-to-talk recording as running; no capture is
      // needed for it. The session's lock guards the field.
      input().state().session.stop_tx = std::move(stop.sender);
    }
    EXPECT_EQ(voice::mic_test_task(input(), context_), (json{{"error", "идет запись"}}));
    EXPECT_EQ(host_->open_streams(), 0u);
    std::lock_guard lock(input().state().session.lock);
    // Cleared again, or the second half would be refused with the same answer before it reached
    // the device.
    input().state().session.stop_tx.reset();
  }
  {
    SCOPED_TRACE("another capture holding a raw device makes the test's capture fail");
    RunningCapture other(input());
    // The other capture has to be running first, so that the test is the one to find the device
    // taken.
    ASSERT_TRUE(other.report()->started());
    EXPECT_EQ(voice::mic_test_task(input(), context_),
              (json{{"error", "микрофон недоступен: A backend-specific error has occurred: Device unavailable"}}));
    EXPECT_TRUE(other.finish());
  }
}

TEST_F(MicTestTest, MicrophoneList) {
  FakeDevice unnamed = fake_device("x");
  unnamed.name_unreadable = true;
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    // Counts in devices, unreadable ones included: 2 in the first case is the USB device, though
    // its name comes second in names.
    std::optional<std::size_t> default_index;
    bool listing_fails;
    // The raw content of the choice file. " USB\n" still matches the device "USB", so surrounding
    // white space does not count.
    std::string saved;
    std::vector<std::string> names;
    std::string default_name;
    // The saved name if a listed device has exactly that name, otherwise empty: "C" is not listed,
    // and "mic" differs from "Mic".
    std::string current;
  } cases[] = {
      {"host order, duplicates kept, unreadable names skipped",
       {fake_device("Микрофон"), unnamed, fake_device("USB"), fake_device("Микрофон"), fake_device("bad\xff")},
       2, false, " USB\n", {"Микрофон", "USB", "Микрофон"}, "USB", "USB"},
      {"a saved device no longer present", {fake_device("A"), fake_device("B")}, 0, false, "C", {"A", "B"}, "A", ""},
      {"the saved name in other letter case", {fake_device("Mic")}, 0, false, "mic", {"Mic"}, "Mic", ""},
      {"no default device", {fake_device("A")}, std::nullopt, false, "", {"A"}, "", ""},
      {"an unreadable default name", {unnamed, fake_device("A")}, 0, false, "", {"A"}, "", ""},
      {"the list fails", {fake_device("A")}, 0, true, "A", {}, "A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->set_devices(c.devices, c.default_index);
    // The host stays the same through the loop, so this is set again for each case. A listing that
    // fails gives an empty list, although the case before it succeeded; the default device is
    // still named.
    host_->set_listing_fails(c.listing_fails);
    write_text(voice_ / "mic", c.saved);
    const auto list = voice::list_microphones(input());
    EXPECT_EQ(list.names, c.names);
    EXPECT_EQ(list.default_name, c.default_name);
    EXPECT_EQ(list.current, c.current);
  }
}

}  // namespace
}  // namespace qz::testing
