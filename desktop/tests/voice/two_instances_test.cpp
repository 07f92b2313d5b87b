// Two programs on one application root (allowed when QZ_PORT is set): the second one's start-up
// ends strays of an earlier run in the voice folder, but not the speech server that the first one
// is using for a recognition.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "host/windowed_program.h"
#include "host/x_session.h"
#include "support/child_process.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

TEST(TwoInstances, ARecognitionInTheFirstSurvivesTheSecondsStart) {
  TempDir dir;
  const auto root = dir.path() / "root";
  const auto voice = root / "data" / "voice";
  const auto release = dir.path() / "release";
  write_text(dir.path() / "voice.json", json{{"fake_server", QZ_FAKE_WHISPER_SERVER}, {"packages", {"cpu"}}}.dump());
  write_text(dir.path() / "script.json", json{{"log", (dir.path() / "fake.jsonl").string()},
                                              {"answers", {{{"text", "штраф"}, {"hold_until_file", release.string()}}}}}
                                             .dump());
  std::filesystem::create_directories(dir.path() / "law");
  write_text(dir.path() / "law" / "servers.json", R"({"laws":[]})");
  const std::vector<std::pair<std::string, std::string>> voice_env = {
      {"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
      {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()},
      {"QZ_VOICE_CPU", "1"}};
  RunningServer first({.law_data_dir = dir.path() / "law", .app_root = root, .env = voice_env,
                       .program = test_program_path()});

  // One second of audio, recognised by the first program's speech server, which holds its answer.
  const std::string samples(4 * 16000, '\0');
  auto recognised = std::async(std::launch::async, [&] { return http_request(first.port(), "POST", "/ui/voice/stt", {}, samples); });
  ASSERT_TRUE(eventually([&] { return fake_server_events(dir.path() / "fake.jsonl", "form").size() == 1; }));

  // A stray of an earlier run: the same server program, started by nobody that runs.
  write_text(dir.path() / "stray.json", json{{"never_listen", true}}.dump());
  std::filesystem::path program;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(voice / "whisper-cpu")) {
    if (entry.path().filename() == "whisper-server") program = entry.path();
  }
  ASSERT_FALSE(program.empty());
  ChildProcess stray({.args = {program.string(), "-m", "m.bin", "--host", "127.0.0.1", "--port", "1", "-l", "ru", "-t",
                               "2", "-bs", "2", "--vad", "-vm", "s.bin"},
                      .env = test_environment({{"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "stray.json").string()}}),
                      .stdout_fd = kNullStream, .stderr_fd = kNullStream});

  XSession x;
  auto vars = x.env();
  vars.insert(vars.end(), {{"QZ_DESK_DATA", (dir.path() / "law").string()},
                           {"QZ_APP_ROOT", root.string()},
                           {"QZ_NO_UPDATE", "1"},
                           {"QZ_PORT", "0"}});
  // Its packages are already in the folder: it installs nothing of its own.
  write_text(dir.path() / "voice-second.json", json::object().dump());
  vars.emplace_back("QZ_TEST_VOICE", (dir.path() / "voice-second.json").string());
  WindowedProgram second({}, vars, test_program_path());
  ASSERT_TRUE(second.wait_for_port().has_value());
  // The second program's reaper has run once the stray has ended.
  ASSERT_TRUE(stray.wait_for(std::chrono::seconds(30)).has_value()) << "the second program never reaped";

  write_text(release, "");
  const RawResponse reply = recognised.get();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"text":"штраф"})");
  // The first program's server was never ended and started again.
  EXPECT_EQ(fake_server_events(dir.path() / "fake.jsonl", "args").size(), 1u);
}

}  // namespace
}  // namespace qz::testing
