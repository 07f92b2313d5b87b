// The windowed test program under openbox: a press of the talk hotkey records through the scripted
// audio host, the fake speech server hears the recording, and the main page asks the question
// it recognised.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/windowed_program.h"
#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "support/fake_services.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr const char* kQuestion = "штраф за превышение скорости";
// Near the avatar's centre in the main page's header, and the window's background.
constexpr int kAvatarX = 26;
constexpr int kAvatarY = 24;
constexpr unsigned long kMainBackground = 0x09090d;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t forms_heard(const std::filesystem::path& log) {
  std::istringstream in(read_all(log));
  std::size_t forms = 0;
  for (std::string line; std::getline(in, line);) {
    const auto event = json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "form") ++forms;
  }
  return forms;
}

TEST(WindowedTalkTest, ATapOfTheTalkHotkeyBecomesTheAskedQuestion) {
  XSession x;
  TempDir data, root, work;
  FakeServices fake;
  ChildProcess sample({.args = {"/usr/bin/python3", std::string(std::getenv("QZ_SOURCE_DIR")) + "/scripts/make_sample_data.py",
                                data.path().string()},
                       .env = test_environment({})});
  ASSERT_EQ(sample.wait_for(std::chrono::seconds(60)), 0);
  // Signed in: the web service's recognition fails (unscripted), so the local speech server hears it.
  write_file(root.path() / "data" / "session.json", R"({"name":"Тестер","token":"test-token"})");
  const auto streams = work.path() / "streams.log";
  const auto heard = work.path() / "whisper.jsonl";
  write_file(work.path() / "voice.json",
             json{{"fake_server", QZ_FAKE_WHISPER_SERVER},
                  {"packages", {"cpu"}},
                  {"microphones", {{{"name", "Микрофон"}, {"level", 0.25}}}},
                  {"default_microphone", 0},
                  {"stream_log", streams.string()}}
                 .dump());
  write_file(work.path() / "whisper.json", json{{"log", heard.string()}, {"answers", {{{"text", kQuestion}}}}}.dump());

  auto vars = x.env();
  vars.emplace_back("QZ_DESK_DATA", data.path().string());
  vars.emplace_back("QZ_APP_ROOT", root.path().string());
  vars.emplace_back("QZ_NO_UPDATE", "1");
  vars.emplace_back("QZ_PORT", "0");
  vars.emplace_back("QZ_VOICE_CPU", "1");
  vars.emplace_back("QZ_REMOTE", fake.base() + "/ai");
  vars.emplace_back("QZ_SITE", fake.base());
  vars.emplace_back("QZ_TEST_VOICE", (work.path() / "voice.json").string());
  vars.emplace_back("QZ_FAKE_WHISPER_SCRIPT", (work.path() / "whisper.json").string());
  WindowedProgram program({}, vars, test_program_path());
  ASSERT_TRUE(program.wait_for_port().has_value());
  // Placed, and its page drawn (the avatar covers the background), so it hears the events.
  ASSERT_TRUE(eventually(60, [&] {
    for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.width <= 100 || !w.mapped || w.x < -10000) continue;
      const auto pixel = screen_pixel(x.display(), w.x + kAvatarX, w.y + kAvatarY);
      if (pixel && *pixel != kMainBackground && *pixel != 0) return true;
    }
    return false;
  }));

  XKeyboard keyboard(x.display());
  const unsigned ctrl = keyboard.code("LCTL"), shift = keyboard.code("LFSH");
  // The default talk hotkey ctrl+shift, held until the microphone records, then let go at once:
  // the half second that the recording goes on after the release carries the question.
  bool recorded = false;
  for (int attempt = 0; attempt < 3 && !recorded; ++attempt) {
    keyboard.press(ctrl);
    keyboard.press(shift);
    recorded = eventually(20, [&] { return read_all(streams).find("Микрофон\n") != std::string::npos; });
    keyboard.release(shift);
    keyboard.release(ctrl);
  }
  ASSERT_TRUE(recorded) << "the talk hotkey never started a recording";

  ASSERT_TRUE(eventually(60, [&] { return forms_heard(heard) == 1; }));
  json asked;
  ASSERT_TRUE(eventually(60, [&] {
    const json requests = fake.requests("/ai/v1/ask");
    if (requests.empty()) return false;
    asked = json::parse(requests.back()["body"].get<std::string>(), nullptr, false);
    return true;
  }));
  EXPECT_EQ(asked["question"], kQuestion) << asked.dump();
  EXPECT_EQ(fake.requests("/ai/v1/stt").size(), 1u);
  EXPECT_FALSE(program.wait_for_exit(0).has_value());
}

}  // namespace
}  // namespace qz::testing
