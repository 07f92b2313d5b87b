#include "voice/package_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using PackageUnpackTest = VoiceTest;

std::vector<std::filesystem::path> tree(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(PackageUnpackTest, AnArchiveWithOneBadEntryIsRefusedAndLeavesNothing) {
  const std::filesystem::path engine = voice_ / "whisper-cpu";
  const struct {
    ZipEntry bad;
  } cases[] = {
      {{"/tmp/qz-escape", "x"}},
      {{"C:/escape", "x"}},
      {{"c:escape", "x"}},
      {{"../escape", "x"}},
      {{"bin/../../escape", "x"}},
      {{"bin\\escape", "x"}},
      {{"bin//escape", "x"}},
      {{"./escape", "x"}},
      {{"bin/link", "/etc/passwd", 0120777}},
  };
  write_text(root_ / "outside", "kept");
  const auto before = tree(root_);
  for (const auto& c : cases) {
    const auto archive = root_ / "bad.zip";
    write_zip(archive, {{"bin/whisper-server", "server", 0100755}, c.bad, {"bin/after", "y"}});
    const auto done = voice::unpack_build(archive, sha256_hex(read_text(archive)), engine, "whisper-server");
    ASSERT_FALSE(done) << c.bad.name;
    EXPECT_TRUE(done.error().message.starts_with("в архиве недопустимый путь: ")) << done.error().message;
    std::filesystem::remove(archive);
    EXPECT_EQ(tree(root_), before) << c.bad.name;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/qz-escape"));
}

TEST_F(PackageUnpackTest, FixedModesAndAMarkerOfDigests) {
  const auto archive = root_ / "build.zip";
  write_zip(archive, {{"bin/", "", 040777},
                      {"bin/whisper-server", "server", 0104777},  // set-user-id, writable by all
                      {"bin/libggml.so", "lib", 0106755},
                      {"README", "text", 0100600}});
  const std::string digest = sha256_hex(read_text(archive));
  const auto engine = voice_ / "whisper-cpu";
  ASSERT_TRUE(voice::unpack_build(archive, digest, engine, "whisper-server"));
  EXPECT_EQ(mode_of(engine / "bin" / "whisper-server"), 0755u);
  EXPECT_EQ(mode_of(engine / "bin" / "libggml.so"), 0644u);
  EXPECT_EQ(mode_of(engine / "README"), 0644u);
  const auto marker = nlohmann::json::parse(read_text(engine / "installed.json"));
  EXPECT_EQ(marker, (nlohmann::json{{"archive", digest},
                                    {"files", {{"bin/whisper-server", sha256_hex("server")},
                                               {"bin/libggml.so", sha256_hex("lib")},
                                               {"README", sha256_hex("text")}}}}));
  EXPECT_EQ(voice::installed_server(engine, digest, "whisper-server"), engine / "bin" / "whisper-server");
  EXPECT_EQ(voice::installed_server(engine, sha256_hex("another build"), "whisper-server"), std::nullopt);
  for (const auto& e : std::filesystem::directory_iterator(voice_)) EXPECT_EQ(e.path(), engine);  // no temporary left
}

TEST_F(PackageUnpackTest, TheServerIsFoundInTheFolderOrOneLevelBelow) {
  const auto folder = voice_ / "whisper-cpu";
  std::filesystem::create_directories(folder / "a" / "b");
  write_text(folder / "a" / "b" / "whisper-server", "deep");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), std::nullopt);
  write_text(folder / "a" / "whisper-server", "one down");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), folder / "a" / "whisper-server");
  write_text(folder / "whisper-server", "top");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), folder / "whisper-server");
}

}  // namespace
}  // namespace qz::testing
