/*
 * Builds small zip archives, hands them to voice::unpack_build and checks the result together with
 * what is left on disk. Each call passes the archive's own sha256, so a refusal has to come from
 * the content or the size limit and not from a wrong digest. The refusal tests compare listings of
 * root_ from before and after, while the success tests read back modes, contents and the marker.
 * The last test needs no archive and searches a folder made by hand.
 */
#include "voice/package_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using PackageUnpackTest = VoiceTest;

// 1 GiB, far above what these archives hold, so the size limit plays no part where it is passed.
constexpr std::uint64_t kRoomy = 1u << 30;

// Directory iteration has no fixed order, so the paths are sorted to make two listings comparable
// with ==. Only paths are compared, so this shows files added or lost, not changed contents.
std::vector<std::filesystem::path> tree(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The mask drops the file type but keeps set-user-id, set-group-id and sticky bits, so comparing
// with 0755 also proves that those are gone. If lstat fails, the zeroed struct gives 0, which
// matches no expected mode.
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
      {{"bin\\..\\..\\escape", "x"}},  // backslashes read as the separators a Windows tool meant
      {{"bin//escape", "x"}},
      {{"./escape", "x"}},
      {{"bin/link", "/etc/passwd", 0120777}},
      // A name in a Windows code page, without the UTF-8 flag, as zip tools there write it.
      {{"bin/\x8f\xe0\xa8\xa2\xa5\xe2.txt", "x", 0100644, false, false}},
      {{"bin/\xff.txt", "x"}},  // flagged as UTF-8, and not
  };
  write_text(root_ / "outside", "kept");
  // Taken before the archive exists, so each round has to remove its archive before comparing.
  const auto before = tree(root_);
  for (const auto& c : cases) {
    const auto archive = root_ / "bad.zip";
    // The bad entry stands between two good ones. An unpacker that wrote files as it met them
    // would leave bin/whisper-server behind, and the listing would show it.
    write_zip(archive, {{"bin/whisper-server", "server", 0100755}, c.bad, {"bin/after", "y"}});
    const auto done = voice::unpack_build(input().state().digests, archive, sha256_hex(read_text(archive)), engine,
                                          "whisper-server", kRoomy);
    ASSERT_FALSE(done) << c.bad.name;
    EXPECT_TRUE(done.error().message.starts_with("в архиве недопустимый путь: ")) << done.error().message;
    std::filesystem::remove(archive);
    EXPECT_EQ(tree(root_), before) << c.bad.name;
  }
  // The listings cover root_ alone, so the absolute name needs a check of its own.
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
  ASSERT_TRUE(voice::unpack_build(input().state().digests, archive, digest, engine, "whisper-server", kRoomy));
  // The stored modes do not decide the result: the named server gets 0755, while the library loses
  // its execute bits and README goes from 0600 to 0644.
  EXPECT_EQ(mode_of(engine / "bin" / "whisper-server"), 0755u);
  EXPECT_EQ(mode_of(engine / "bin" / "libggml.so"), 0644u);
  EXPECT_EQ(mode_of(engine / "README"), 0644u);
  const auto marker = nlohmann::json::parse(read_text(voice::install_marker(engine)));
  // The files are keyed by their path within the archive, and the folder entry "bin/" gets no
  // digest.
  EXPECT_EQ(marker, (nlohmann::json{{"archive", digest},
                                    {"files", {{"bin/whisper-server", sha256_hex("server")},
                                               {"bin/libggml.so", sha256_hex("lib")},
                                               {"README", sha256_hex("text")}}}}));
  EXPECT_EQ(voice::installed_server(input(), engine, digest, "whisper-server"), engine / "bin" / "whisper-server");
  // The files are all in place here, but a build counts as installed only for the digest it was
  // unpacked from.
  EXPECT_EQ(voice::installed_server(input(), engine, sha256_hex("another build"), "whisper-server"), std::nullopt);
  // No temporary left.
  for (const auto& e : std::filesystem::directory_iterator(voice_)) {
    EXPECT_TRUE(e.path() == engine || e.path() == voice::install_marker(engine)) << e.path();
  }
}

TEST_F(PackageUnpackTest, AMemberNamedLikeTheMarkerIsAFileOfTheBuild) {
  const auto archive = root_ / "build.zip";
  write_zip(archive, {{"whisper-server", "server", 0100755}, {"installed.json", "the build's own"}});
  const std::string digest = sha256_hex(read_text(archive));
  const auto engine = voice_ / "whisper-cpu";
  ASSERT_TRUE(voice::unpack_build(input().state().digests, archive, digest, engine, "whisper-server", kRoomy));
  EXPECT_EQ(read_text(engine / "installed.json"), "the build's own");
  EXPECT_EQ(voice::installed_server(input(), engine, digest, "whisper-server"), engine / "whisper-server");
}

TEST_F(PackageUnpackTest, UnpackingStopsPastTheMostTheBuildMayTake) {
  // Two runs of zeros make 6000000 bytes, past the 5000000 allowed below, while one run fits. In
  // the last case the limit is therefore passed at the second entry, though no single entry
  // exceeds it.
  const std::string zeros(3000000, '\0');
  const struct {
    const char* what;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"one deflated entry", {{"whisper-server", "server", 0100755}, {"zeros", zeros + zeros, 0100644, true}}},
      {"headers that understate the size", {{"zeros", zeros + zeros, 0100644, true, true, 100}}},
      {"entries that pass it together",
       {{"a", zeros, 0100644, true}, {"b", zeros, 0100644, true}, {"c", zeros, 0100644, true}}},
  };
  const auto engine = voice_ / "whisper-cpu";
  // A neighbour of the engine folder, so that a cleanup removing too much would show in the
  // listing.
  write_text(voice_ / "kept", "kept");
  const auto before = tree(root_);
  for (const auto& c : cases) {
    const auto archive = root_ / "bomb.zip";
    write_zip(archive, c.entries);
    // The archive itself is far below the limit, so only the unpacked size can pass it.
    ASSERT_LT(std::filesystem::file_size(archive), 100000u) << c.what;
    const auto done = voice::unpack_build(input().state().digests, archive, sha256_hex(read_text(archive)), engine,
                                          "whisper-server", 5000000);
    ASSERT_FALSE(done) << c.what;
    std::filesystem::remove(archive);
    EXPECT_EQ(tree(root_), before) << c.what;
  }
}

TEST_F(PackageUnpackTest, AnArchiveTheReaderCannotReadIsAFailure) {
  const auto archive = root_ / "build.zip";
  // The digest is taken from the same bytes, so it matches even for the empty file and the failure
  // comes from reading the archive.
  for (const std::string& bytes : {std::string("not a zip"), std::string()}) {
    write_text(archive, bytes);
    const auto done = voice::unpack_build(input().state().digests, archive, sha256_hex(bytes), voice_ / "whisper-cpu",
                                          "whisper-server", kRoomy);
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().message.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(voice_ / "whisper-cpu"));
}

TEST_F(PackageUnpackTest, TheServerIsFoundInTheFolderOrOneLevelBelow) {
  const auto folder = voice_ / "whisper-cpu";
  std::filesystem::create_directories(folder / "a" / "b");
  // Files are added from the deepest up and none is removed, so each later lookup also shows that
  // the nearer file wins over those below it.
  write_text(folder / "a" / "b" / "whisper-server", "deep");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), std::nullopt);
  write_text(folder / "a" / "whisper-server", "one down");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), folder / "a" / "whisper-server");
  write_text(folder / "whisper-server", "top");
  EXPECT_EQ(voice::find_whisper_server(folder, "whisper-server"), folder / "whisper-server");
}

}  // namespace
}  // namespace qz::testing
