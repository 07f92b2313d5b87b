/*
 * Checks the work that gets an engine ready ahead of talk: the background start, the warm-up
 * request and the switch between engines. A fake server plays its script, and the tests read the
 * results from the log, the received forms, the statuses and the engine file. A failed GPU start
 * sets a rest, which holds back warm-ups until its deadline or until a switch ends it. A switch
 * must be claimed with begin_engine_switch() before voice_engine_thread() runs, which gives the
 * claim back at its end.
 */
#include "voice/engine_prepare.h"

#include <gtest/gtest.h>

#include "voice/engine_choice.h"
#include "voice/engine_switch.h"
#include "voice/speech_server.h"
#include "voice/voice_status.h"
#include "gpu_fixture.h"

namespace qz::testing {
namespace {

using Pair = std::pair<std::string, std::string>;

class EnginePrepareTest : public GpuTest {
 protected:
  std::shared_ptr<net::HttpClient> http_ = *net::HttpClient::create(std::chrono::seconds(30));
};

TEST_F(EnginePrepareTest, WarmUpSendsOneSecondOfSilenceToTheCudaServer) {
  install_fake_package(true);
  script_fake_server({});
  voice::spawn_warmup(input(), http_);
  // The warm-up runs in the background, so the test polls for its log entry before it looks at the
  // form.
  ASSERT_TRUE(eventually([&] { return !log_entries().empty() && log_entries().back().starts_with("warm gpu "); }));
  EXPECT_TRUE(log_entries().back().ends_with("s ok=true")) << log_entries().back();
  const auto forms = fake_events("form");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]["path"], "/inference");
  const auto parts = forms[0]["parts"];
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0]["name"], "file");
  EXPECT_EQ(parts[0]["filename"], "w.wav");
  EXPECT_EQ(parts[0]["content_type"], "audio/wav");
  // A 44-byte WAV header and one second of 16-bit mono at 16 kHz: 44 + 2 * 16000 = 32044 bytes.
  EXPECT_EQ(parts[0]["size"], 44 + 2 * 16000);
  EXPECT_EQ(parts[1], (nlohmann::json{{"name", "language"}, {"filename", ""}, {"content_type", ""}, {"size", 2}, {"value", "ru"}}));
  EXPECT_EQ(parts[2]["name"], "vad");
  EXPECT_EQ(parts[2]["value"], "false");
  EXPECT_EQ(parts[3]["name"], "temperature_inc");
  EXPECT_EQ(parts[3]["value"], "0.0");

  // The flag was cleared at its end: a second warm-up runs.
  voice::spawn_warmup(input(), http_);
  ASSERT_TRUE(eventually([&] { return fake_events("form").size() == 2; }));
}

TEST_F(EnginePrepareTest, AFailedBackgroundStartRestsTheGpuAndStopsWarmUps) {
  install_fake_package(true);
  script_fake_server({{"exit_code", 3}});
  voice::spawn_engine_start(input(), {});
  ASSERT_TRUE(eventually([this] { return !voice::gpu_check_due(input()); }));
  EXPECT_TRUE(rest_ends_near(input(), std::chrono::seconds(3600)));
  // A background start that fails must not show the user an error.
  EXPECT_TRUE(statuses().empty() || statuses().back().first != "error");

  // The server would start now, so it is the rest that keeps the warm-up from bringing one up.
  script_fake_server({});
  voice::spawn_warmup(input(), http_);
  EXPECT_FALSE(voice::server_running(input(), true));
}

TEST_F(EnginePrepareTest, EngineStartEnsuresTheCpuServerOnTheCallingThread) {
  install_fake_package(false);
  script_fake_server({});
  // Without a driver the choice falls on the CPU engine. Its server is checked with no polling, so
  // it must be up when the call returns.
  driver_present_ = false;
  voice::spawn_engine_start(input(), {});
  EXPECT_TRUE(voice::server_running(input(), false));
  EXPECT_FALSE(voice::server_running(input(), true));
}

TEST_F(EnginePrepareTest, SwitchToCpuStopsTheCudaServerAndEndsTheRest) {
  install_fake_package(true);
  install_fake_package(false);
  script_fake_server({});
  ASSERT_TRUE(voice::ensure_whisper_server(input(), true, {}));
  // A rest of an hour, so that gpu_check_due() below can turn true only because the switch ended
  // it.
  voice::set_gpu_check_deadline(input(), std::chrono::seconds(3600));

  ASSERT_TRUE(voice::begin_engine_switch(input()));
  // The first claim is still held, so a second switch is refused until the thread function has
  // run.
  EXPECT_FALSE(voice::begin_engine_switch(input()));
  EXPECT_TRUE(voice::engine_switch_running(input()));
  // Called directly, not on a thread, so its results can be checked as soon as it returns.
  voice::voice_engine_thread(input(), false, {});
  EXPECT_FALSE(voice::engine_switch_running(input()));
  EXPECT_EQ(read_text(voice::engine_file()), "cpu");
  EXPECT_FALSE(voice::voice_engine_is_cuda(input()));
  EXPECT_TRUE(voice::gpu_check_due(input()));
  EXPECT_FALSE(voice::server_running(input(), true));
  EXPECT_TRUE(voice::server_running(input(), false));
  EXPECT_EQ(statuses().back(), (Pair{"ready", "ctrl+shift"}));

  // Switching back to CUDA leaves the CPU server alone.
  ASSERT_TRUE(voice::begin_engine_switch(input()));
  voice::voice_engine_thread(input(), true, {});
  EXPECT_EQ(read_text(voice::engine_file()), "cuda");
  EXPECT_TRUE(voice::server_running(input(), true));
  EXPECT_TRUE(voice::server_running(input(), false));
}

TEST_F(EnginePrepareTest, AFailedSwitchReportsThenRemembersReady) {
  install_fake_package(false);
  script_fake_server({{"exit_code", 4}});
  ASSERT_TRUE(voice::begin_engine_switch(input()));
  voice::voice_engine_thread(input(), false, {});
  EXPECT_FALSE(voice::engine_switch_running(input()));
  // The error is the last status sent, while the remembered one is ready again: a later reader of
  // the status must not find the engine stuck in an error.
  EXPECT_EQ(statuses().back(), (Pair{"error", "не скачалось: распознавание закрылось сразу, код exit code: 4"}));
  EXPECT_EQ(voice::last_voice_status(input()), (Pair{"ready", "ctrl+shift"}));
  // The choice written before the failure stays.
  EXPECT_EQ(read_text(voice::engine_file()), "cpu");
}

}  // namespace
}  // namespace qz::testing
