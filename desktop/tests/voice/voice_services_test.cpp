#include "voice/voice_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "common/channel.h"
#include "common/stoppable_thread.h"
#include "support/fake_audio_host.h"
#include "voice/mic_capture.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;
using VoiceServicesTest = VoiceTest;

// Every kind of wait a voice job makes ends at a stop, and stop() returns once all have ended.
TEST_F(VoiceServicesTest, AStopEndsEveryWaitingJob) {
  voice::VoiceServices services;
  auto host = std::make_shared<FakeAudioHost>();
  FakeDevice mic;
  mic.name = "mic";
  host->set_devices({mic});
  settings_.audio_host = host;
  settings_.capture_limit = std::chrono::hours(1);
  apply_settings();

  std::atomic<int> ended{0};
  auto waiting = make_channel<int>();
  auto capture_stop = make_channel<voice::StopMessage>();
  auto capture_samples = make_channel<voice::Recording>();
  auto capture_start = make_channel<voice::CaptureStart>();
  ASSERT_TRUE(services.start("pause", [&](std::stop_token stop) {
    EXPECT_FALSE(pause_unless_stopped(stop, std::chrono::hours(1)));
    ++ended;
  }));
  ASSERT_TRUE(services.start("channel", [&, receiver = std::move(waiting.receiver)](std::stop_token stop) mutable {
    EXPECT_FALSE(receiver.receive_for(std::chrono::hours(1), stop));
    ++ended;
  }));
  ASSERT_TRUE(services.start(
      "capture", [&, stop_rx = std::move(capture_stop.receiver), samples = std::move(capture_samples.sender),
                  start = std::move(capture_start.sender)](std::stop_token halt) mutable {
        voice::mic_capture(input(), std::move(stop_rx), std::move(samples), std::move(start), halt);
        ++ended;
      }));
  const auto started = capture_start.receiver.receive_for(20s);
  ASSERT_TRUE(started && started->started());
  EXPECT_EQ(services.running(), 3u);

  EXPECT_TRUE(services.stop());
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(services.running(), 0u);
  // The capture delivered what it had, as at a stop message.
  EXPECT_TRUE(capture_samples.receiver.receive_for(0s).has_value());
  EXPECT_TRUE(host->wait_for_all_closed());
  // Jobs start again afterwards.
  auto result = services.run("again", [](std::stop_token) { return 7; });
  EXPECT_EQ(result.get(), 7);
}

TEST_F(VoiceServicesTest, AJobThatThrowsIsLoggedAndItsFutureRethrows) {
  voice::VoiceServices services;
  auto failed = services.run("voice-boom", [](std::stop_token) -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
  ASSERT_TRUE(services.start("voice-bang", [](std::stop_token) { throw std::runtime_error("bang"); }));
  EXPECT_TRUE(services.stop());
  const auto entries = log_entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "thread voice-bang failed: bang"), entries.end());
}

// A job inside a call that does not look at its token: a bounded stop returns without it, and
// the next stop waits for it.
TEST_F(VoiceServicesTest, ABoundedStopLeavesAJobThatDoesNotEndToTheNextStop) {
  voice::VoiceServices services;
  auto gate = make_channel<int>();
  ASSERT_TRUE(services.start("deaf", [receiver = std::move(gate.receiver)](std::stop_token) mutable {
    receiver.receive_for(std::chrono::hours(1));
  }));
  EXPECT_FALSE(services.stop(10ms));
  EXPECT_EQ(services.running(), 1u);
  gate.sender.send(1);
  EXPECT_TRUE(services.stop());
  EXPECT_EQ(services.running(), 0u);
}

}  // namespace
}  // namespace qz::testing
