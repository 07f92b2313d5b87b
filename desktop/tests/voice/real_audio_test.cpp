// The platform's real audio host against a private sound server of its own runtime folder whose
// default source is a pipe fed, at the pace of real time, with Russian speech made by a speech
// synthesiser: the program's microphone test, where the fake speech server answers its text
// only when the recording it gets has sound, and two captures of the same device at once.

#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>

#include "capture_runner.h"
#include "platform/app_root.h"
#include "platform/audio_host.h"
#include "platform/thread_name.h"
#include "private_sound_server.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/mic_list.h"
#include "voice/mic_test.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr const char* kHeard = "проверка микрофона";

// The names of this process's threads (/proc/self/task/*/comm).
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = read_text(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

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

// A sound server that stops answering (SIGSTOP) holds the device probe inside the audio library:
// the list answers from the last probe that came back, and the other routes do not wait at all.
TEST(RealAudio, AHungSoundServerHoldsUpNeitherTheListNorTheOtherRoutes) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  PrivateSoundServer server(dir.path() / "sound");
  ASSERT_TRUE(server.ready()) << read_text(server.log());
  write_text(dir.path() / "voice.json", json{{"system_audio", true}}.dump());
  std::filesystem::create_directories(dir.path() / "law");
  write_text(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  auto env = server.env();
  env.emplace_back("QZ_TEST_VOICE", (dir.path() / "voice.json").string());
  RunningServer program({.law_data_dir = dir.path() / "law", .app_root = dir.path() / "root", .env = env,
                         .program = test_program_path()});
  const std::string mics_request = "GET /ui/voice/mics HTTP/1.1\r\nHost: " + program.host() + "\r\n\r\n";
  const auto mics = [&] { return json::parse(http_request(program.port(), "GET", "/ui/voice/mics").body, nullptr, false); };

  json good;
  ASSERT_TRUE(eventually([&] { return !(good = mics())["list"].empty(); })) << good.dump();
  server.freeze();
  // A listing a second after the last one asks the library afresh, which then hangs.
  ASSERT_TRUE(eventually(60, [&] {
    const auto began = Clock::now();
    const json list = mics();
    EXPECT_EQ(list, good);
    return Clock::now() - began >= std::chrono::seconds(2);
  }));

  std::vector<std::unique_ptr<RawConnection>> waiting;
  std::vector<Clock::time_point> sent;
  for (int i = 0; i < 50; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(program.port()));
    ASSERT_TRUE(waiting.back()->send(mics_request));
    sent.push_back(Clock::now());
  }
  // Other routes answer while the listings wait on the hung library (their speed is the
  // listener bench's business; the bound only catches a route held by the hang).
  for (int i = 0; i < 10; ++i) {
    RawConnection laws(program.port());
    ASSERT_TRUE(laws.send("GET /ui/laws HTTP/1.1\r\nHost: " + program.host() + "\r\n\r\n"));
    EXPECT_EQ(laws.read_response(std::chrono::seconds(20)).status, 404);  // answered: this data has no laws
  }

  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const RawResponse answer = waiting[i]->read_response(std::chrono::seconds(30));
    EXPECT_LT(Clock::now() - sent[i], std::chrono::seconds(4)) << "listing " << i;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body, nullptr, false), good) << answer.body;
  }
  server.thaw();
  EXPECT_TRUE(eventually([&] { return mics() == good; }));
}

// The library and the sound server's client start threads inside the calls of the thread that
// lists and records (here one named "mic"): they go by names of their own. The pipe is not fed,
// so the stream thread has not been called back yet when the threads are listed.
TEST(RealAudio, ThreadsTheAudioLibraryStartsDoNotTakeTheCallersName) {
  TempDir dir;
  PrivateSoundServer server(dir.path() / "sound");
  ASSERT_TRUE(server.ready()) << read_text(server.log());
  server.export_to_this_process();
  char own[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), own, sizeof own), 0);
  platform::set_current_thread_name("mic");
  const auto host = platform::system_audio_host();
  const auto listed = host->capture_devices();
  const auto device = host->default_capture_device();
  const auto config = device ? device->default_input_config() : Result<platform::StreamConfig>(Error{"no device"});
  auto stream = config ? host->open_input_stream(*device, *config, [](const platform::SampleBlock&) {})
                       : Result<std::unique_ptr<platform::AudioStream>>(config.error());
  const bool started = stream && (*stream)->start();
  const auto names = thread_names();
  platform::set_current_thread_name(own);
  ASSERT_TRUE(listed && !listed->empty());
  ASSERT_TRUE(started) << (stream ? "" : stream.error().message);
  std::string all;
  for (const auto& name : names) all += " [" + name + "]";
  EXPECT_EQ(std::count(names.begin(), names.end(), "mic"), 1) << all;
  EXPECT_EQ(std::count(names.begin(), names.end(), "audio-stream"), 1) << all;
  (*stream)->close();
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
  voice::VoiceInput input(voice::built_in_voice_settings());

  RunningCapture talk(input);
  const auto talk_start = talk.report();
  ASSERT_TRUE(talk_start && talk_start->started()) << talk_start->failure.value_or("");
  // The list is read while a stream is open, then a second stream of the default device opens.
  const auto list = voice::list_microphones(input);
  EXPECT_NE(std::find(list.names.begin(), list.names.end(), list.default_name), list.names.end()) << list.default_name;
  RunningCapture test(input);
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
