/*
 * Runs copies of the fake server from several folders and checks which of them reap_stray_servers
 * ends. A stray is told by where its program file lies and by not being a child the program
 * launched itself, so the copies differ in path while their arguments are the same. The reap must
 * come after all of them have logged their start.
 */
#include "voice/stray_servers.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/child_process.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using StrayServersTest = VoiceTest;

// A copy of the fake speech server at `path`, running (it never listens).
ChildProcess stray_at(const std::filesystem::path& path, const std::filesystem::path& script) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(QZ_FAKE_WHISPER_SERVER, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return ChildProcess({.args = {path.string(), "-m", "m.bin", "--host", "127.0.0.1", "--port", "1", "-l", "ru", "-t", "2",
                                "-bs", "2", "--vad", "-vm", "s.bin"},
                       .env = test_environment({{"QZ_FAKE_WHISPER_SCRIPT", script.string()}}),
                       .stdout_fd = kNullStream, .stderr_fd = kNullStream});
}

// Waits up to the given time, so expecting false costs that whole time.
bool ends_within(ChildProcess& child, std::chrono::milliseconds time) { return child.wait_for(time).has_value(); }

TEST_F(StrayServersTest, EndsOnlyServersInsideThisVoiceFolderThatAreNotItsOwn) {
  script_fake_server({{"never_listen", true}});
  const auto script = root_ / "fake-script.json";
  ChildProcess inside = stray_at(voice_ / "whisper-cpu" / "whisper-server", script);
  ChildProcess nested = stray_at(voice_ / "whisper-cuda" / "bin" / "whisper-server", script);
  ChildProcess sibling = stray_at(root_ / "data" / "voice-old" / "whisper-cpu" / "whisper-server", script);
  ChildProcess renamed = stray_at(voice_ / "whisper-cpu" / "whisper-server-2", script);
  // Started by the program itself: a slot child.
  const auto own = platform::launch_child({.program = voice_ / "whisper-cpu" / "whisper-server",
                                           .args = {"-m", "m.bin", "--host", "127.0.0.1", "--port", "1", "-l", "ru", "-t",
                                                    "2", "-bs", "2", "--vad", "-vm", "s.bin"},
                                           .working_dir = voice_,
                                           .library_dir = voice_,
                                           .output_log = root_ / "own.log",
                                           .environment = settings_.server_environment});
  ASSERT_TRUE(own) << own.error().message;
  // Four strays and the own child. A process that has not yet become the fake program would be
  // missed by the reap and spoil the count.
  ASSERT_TRUE(eventually([&] { return fake_events("args").size() == 5; }));

  // Only inside and nested: sibling lies in another folder and renamed has another file name. The
  // own child runs the same file as inside, so path alone cannot spare it.
  EXPECT_EQ(voice::reap_stray_servers(input()), 2);
  EXPECT_TRUE(ends_within(inside, std::chrono::seconds(20)));
  EXPECT_TRUE(ends_within(nested, std::chrono::seconds(20)));
  EXPECT_FALSE(ends_within(sibling, std::chrono::milliseconds(200)));
  // No further wait is needed, as the 200 ms given to sibling have passed for this one too.
  EXPECT_FALSE(ends_within(renamed, std::chrono::milliseconds(0)));
  // No exit text means that it still runs.
  EXPECT_EQ((*own)->exit_text(), std::nullopt);
}

TEST_F(StrayServersTest, WithoutAVoiceFolderNothingIsEnded) {
  std::filesystem::remove_all(voice_);
  EXPECT_EQ(voice::reap_stray_servers(input()), 0);
}

}  // namespace
}  // namespace qz::testing
