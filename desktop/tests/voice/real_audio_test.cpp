// The platform's real audio host against a private sound server of its own runtime folder whose
// default source is a pipe fed, at the pace of real time, with Russian speech made by a speech
// synthesiser: the program's microphone test, where the fake speech server answers its text
// only when the recording it gets has sound, and two captures of the same device at once.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture_runner.h"
#include "platform/app_root.h"
#include "private_sound_server.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/mic_test.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr const char* kHeard = "проверка микрофона";

TEST(RealAudio, TheProgramsMicrophoneTestHearsSpeechOnceASoundServerRuns) {
  TempDir dir;
  const std::string speech = russian_speech(dir.path());
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  PrivateSoundServer server(dir.path() / "sound", PrivateSoundServer::later);

  write_text(dir.path() / "voice.json", json{{"fake_server", QZ_FAKE_WHISPER_SERVER},
                                             {"packages", {"cpu"}},
                                             {"system_audio", true},
                                             {"capture_start_wait_ms", 20000}}
                                            .dump());
  write_text(dir.path() / "script.json",
             json{{"log", (dir.path() / "fake.jsonl").string()}, {"answers", {{{"text_when_sound", kHeard}}}}}.dump());
  std::filesystem::create_directories(dir.path() / "law");
  write_text(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  auto env = server.env();
  env.insert(env.end(), {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                         {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()}});
  RunningServer program({.law_data_dir = dir.path() / "law", .app_root = dir.path() / "root", .env = env,
                         .program = test_program_path()});
  const auto post_test = [&] { return json::parse(http_request(program.port(), "POST", "/ui/voice/test").body, nullptr, false); };
  const auto mics = [&] { return json::parse(http_request(program.port(), "GET", "/ui/voice/mics").body, nullptr, false); };

  // No sound card and the sound server not running yet.
  EXPECT_EQ(post_test(), (json{{"error", "микрофон недоступен: нет микрофона"}}));
  EXPECT_EQ(mics(), (json{{"current", ""}, {"default", ""}, {"list", json::array()}}));

  server.start();
  ASSERT_TRUE(server.ready()) << read_text(server.log());
  RealTimeFeeder feeder(server.fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());
  json list;
  ASSERT_TRUE(eventually([&] { return !(list = mics())["list"].empty(); }));
  EXPECT_TRUE(list["default"].is_string() && !list["default"].get<std::string>().empty()) << list.dump();

  const json reply = post_test();
  ASSERT_TRUE(reply.contains("peak")) << reply.dump();
  EXPECT_GT(reply["peak"].get<double>(), 0.003) << reply.dump();
  EXPECT_EQ(reply.value("text", "(none)"), kHeard) << reply.dump();
  EXPECT_TRUE(reply["sec"].is_number()) << reply.dump();
  const auto forms = fake_server_events(dir.path() / "fake.jsonl", "form");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_GT(forms[0]["parts"][0]["peak"].get<double>(), 0.05);
}

TEST(RealAudio, TwoCapturesOfTheSameDeviceRecordAtOnce) {
  TempDir dir;
  const std::string speech = russian_speech(dir.path());
  ASSERT_GT(speech.size(), 16000u) << "no speech was made";
  PrivateSoundServer server(dir.path() / "sound");
  ASSERT_TRUE(server.ready()) << read_text(server.log());
  server.export_to_this_process();
  platform::set_app_root_dir(dir.path() / "root");
  RealTimeFeeder feeder(server.fifo(), speech);
  ASSERT_TRUE(feeder.open_ok());

  RunningCapture talk;
  const auto talk_start = talk.report();
  ASSERT_TRUE(talk_start && talk_start->started()) << talk_start->failure.value_or("");
  // The list is read while a stream is open, then a second stream of the default device opens.
  const auto list = voice::list_microphones();
  EXPECT_NE(std::find(list.names.begin(), list.names.end(), list.default_name), list.names.end()) << list.default_name;
  RunningCapture test;
  const auto test_start = test.report();
  ASSERT_TRUE(test_start && test_start->started()) << test_start->failure.value_or("");
  const auto loudest = [](const std::vector<float>& samples) {
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return peak;
  };
  // Both have heard the speech once a whole round has been offered since both record.
  const std::size_t from = feeder.pieces();
  ASSERT_TRUE(eventually([&] { return feeder.pieces() >= from + feeder.round_pieces(); }));
  const auto test_samples = test.finish();
  const auto talk_samples = talk.finish();
  ASSERT_TRUE(test_samples && talk_samples);
  EXPECT_GT(loudest(*test_samples), 0.003f);
  EXPECT_GT(loudest(*talk_samples), 0.003f);
}

}  // namespace
}  // namespace qz::testing
