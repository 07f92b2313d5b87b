/*
 * Runs the check of the voice package in two ways: spawn_package_check starts it in the
 * background, so its statuses are polled for, while voice_package_thread runs on the test's own
 * thread and has made its attempts when it returns. The tests then count the reported statuses,
 * three errors for a check that cannot succeed and none where there is nothing to do. Items are
 * pinned in settings_ and take effect with apply_settings().
 */
#include "voice/package_check.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "support/fake_services.h"
#include "voice/voice_services.h"
#include "voice/voice_status.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using Pair = std::pair<std::string, std::string>;
using PackageCheckTest = VoiceTest;

TEST_F(PackageCheckTest, ThreeFailedAttemptsThenReadyIsRemembered) {
  // Nothing listens on this port, so each connection is refused at once. The digests below are
  // never compared, because no bytes arrive.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  settings_.items[0] = {.url = closed + "/b/build.zip", .sha256 = std::string(64, 'a'), .size_mb = 1};
  settings_.items[static_cast<std::size_t>(voice::VoiceItem::cpu_model)] = {.url = closed + "/b/small.bin",
                                                                           .sha256 = std::string(64, 'b'), .size_mb = 1};
  settings_.items[static_cast<std::size_t>(voice::VoiceItem::silence_model)] = {
      .url = closed + "/b/silero.bin", .sha256 = std::string(64, 'c'), .size_mb = 1};
  // The mirrors sit on the same closed port, so an attempt fails at each of its sources.
  settings_.mirror_prefixes = {closed + "/m/", closed + "/s/"};
  settings_.retry_pause = std::chrono::milliseconds(300);  // the second call comes well inside it
  apply_settings();
  voice::spawn_package_check(input(), [] { return false; });
  voice::spawn_package_check(input(), [] { return false; });  // one check runs already: nothing more starts

  ASSERT_TRUE(eventually([&] { return statuses().size() >= 3; }));
  const std::string failure = "не открылись 127.0.0.1:" + closed.substr(17) +
                              ", code.example и site.example (соединение не установлено). Проверьте брандмауэр и "
                              "антивирус: Zumbrix5 AI нужен выход в интернет";
  // The first two attempts announce a retry in a minute, whatever pause is set; the last one
  // leaves it to the next press.
  const std::vector<Pair> expected = {
      {"error", "голос не скачался: " + failure + ". Повторю через минуту"},
      {"error", "голос не скачался: " + failure + ". Повторю через минуту"},
      {"error", "голос не скачался: " + failure + ". Повторю при следующем нажатии"},
  };
  EXPECT_EQ(statuses(), expected);
  // The return to ready is remembered but adds nothing to statuses(), which is why the count below
  // is 6, three errors from each check.
  ASSERT_TRUE(eventually([this] { return voice::last_voice_status(input()) == Pair("ready", "ctrl+shift"); }));

  voice::spawn_package_check(input(), [] { return false; });  // the finished check let go of its flag
  ASSERT_TRUE(eventually([&] { return statuses().size() == 6; }));
}

TEST_F(PackageCheckTest, ABuildThatCannotBeUnpackedIsReportedAndKeptWithoutANewDownload) {
  // A name in a Windows code page without the UTF-8 flag.
  const auto archive = root_ / "build.zip";
  write_zip(archive, {{"whisper-server", "server", 0100755}, {"\x8f\xe0\xa8\xa2\xa5\xe2.txt", "x", 0100644, false, false}});
  const std::string bytes = read_text(archive);
  FakeServices host;
  // The server does deliver the archive, and the digest pinned below is that of its real bytes, so
  // the download passes and the failure comes from unpacking.
  host.script("GET", "/b/build.zip", bytes_answer(bytes));
  pin_unreachable_package(false);  // the models are never reached: the build comes first
  settings_.items[static_cast<std::size_t>(voice::VoiceItem::cpu_build)] = {.url = host.base() + "/b/build.zip", .sha256 = sha256_hex(bytes), .size_mb = 1};
  settings_.retry_pause = std::chrono::milliseconds(10);
  apply_settings();
  voice::voice_package_thread(input(), {}, [] { return false; });

  std::vector<std::string> errors;
  for (const auto& [status, message] : statuses()) {
    // The download may report its progress as well, so the errors are picked out before they are
    // counted.
    if (status == "error") errors.push_back(message);
  }
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& message : errors) {
    EXPECT_TRUE(message.starts_with("голос не скачался: в архиве недопустимый путь: ")) << message;
  }
  EXPECT_TRUE(errors.back().ends_with(". Повторю при следующем нажатии")) << errors.back();
  // Three attempts but one request: the second and third find the archive in the folder with the
  // pinned digest and go straight to unpacking it.
  EXPECT_EQ(host.requests("/b/build.zip").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(voice_ / "build.zip"));
}

TEST_F(PackageCheckTest, WithEverythingInstalledTheCheckSendsNothing) {
  install_fake_package(false);
  voice::voice_package_thread(input(), {}, [] { return false; });
  // With the package in place even a success is not announced.
  EXPECT_TRUE(statuses().empty());
}

// The build leaves out every engine, or the CPU one while the CUDA one is not chosen: nothing is
// checked, downloaded or reported, now or after a retry pause.
TEST_F(PackageCheckTest, EnginesTheBuildLeavesOutAreNeverChecked) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  const auto pin = [&](voice::VoiceItem which, const std::string& name) {
    settings_.items[static_cast<std::size_t>(which)] = {.url = closed + "/" + name, .sha256 = std::string(64, 'a'),
                                                        .size_mb = 1};
  };
  struct Case {
    const char* what;
    std::vector<voice::VoiceItem> pinned;
  };
  const std::vector<Case> cases = {
      {"nothing pinned", {}},
      {"the CPU engine without its model", {voice::VoiceItem::cpu_build, voice::VoiceItem::silence_model}},
      {"only the CUDA engine, not chosen",
       {voice::VoiceItem::cuda_build, voice::VoiceItem::cuda_model, voice::VoiceItem::silence_model}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings outlive a case, so the pins of the one before are cleared first.
    for (auto& item : settings_.items) item = {};
    for (const auto which : c.pinned) pin(which, "item-" + std::to_string(static_cast<int>(which)));
    // No pause, so a check that wrongly started would run through its retries within this case.
    settings_.retry_pause = std::chrono::milliseconds(0);
    apply_settings();
    voice::spawn_package_check(input(), [] { return false; });
    // The background way must not start a job at all; the direct call below must come to the same
    // result by itself.
    EXPECT_EQ(input().services().running(), 0u);
    voice::voice_package_thread(input(), {}, [] { return false; });
    EXPECT_TRUE(statuses().empty());
  }
  // The same build with the CPU engine whole does check it, and fails on the closed port.
  pin(voice::VoiceItem::cpu_build, "build.zip");
  // The last case left the silence model pinned, so these two pins complete the CPU engine.
  pin(voice::VoiceItem::cpu_model, "small.bin");
  apply_settings();
  voice::voice_package_thread(input(), {}, [] { return false; });
  // Each of the three attempts reports its failure and nothing else, since no byte was loaded.
  ASSERT_EQ(statuses().size(), 3u);
  EXPECT_TRUE(statuses().back().second.starts_with("голос не скачался: не открылись")) << statuses().back().second;
}

}  // namespace
}  // namespace qz::testing
