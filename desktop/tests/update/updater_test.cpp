/*
 * Tests the updater from the release check to the installed files, with real signatures from the
 * minisign tool and a local HTTPS server. In the fixture, sign() makes a signature, publish() puts
 * a release document and its package on the server, and run_update_pass() fetches them and records
 * the outcome in the shared state that the test then reads. The server, its answers and its
 * request counts outlive a single test, while the state starts afresh. Version ordering and
 * package installation are tested apart from that, without the server.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/json_text.h"
#include "https_server.h"
#include "support/file_text.h"
#include "support/resident_memory.h"
#include "support/running_server.h"
#include "update/app_updater.h"
#include "update/minisign.h"
#include "update/semver.h"
#include "update/update_install.h"
#include "update/update_state.h"
#include "update/update_task.h"
#include "update/updater.h"

namespace qz::update {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;

using testing::read_text;

// The assertion ends only this helper; the calling test carries on after a failed command.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Keys, certificates and the server are made once for the whole suite.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new testing::TempDir();
    const std::string d = dir->path().string();
    // The certificates are written into the directory, and the server loads them as it starts, so
    // the three are made in this order.
    certificates = new testing::TestCertificates(testing::make_test_certificates(dir->path()));
    for (const char* name : {"release", "other"}) {
      run("minisign -G -W -p " + d + "/" + name + ".pub -s " + d + "/" + name + ".key > /dev/null");
    }
    server = new testing::HttpsServer(*certificates);
  }

  // Tests with several cases also call this between them. It clears only the state; answers and
  // request counts on the server stay.
  void SetUp() override {
    std::lock_guard guard(shared.lock);
    shared.value = UpdateState{};
  }

  static context::UpdaterConfig config() {
    // Built anew on each call, so a test can change its copy without touching the others.
    context::UpdaterConfig c;
    c.endpoint = server->url("/updates/zumbrix5-desk/latest.json");
    c.pubkey = read_text(dir->path() / "release.pub");
    c.ca_file = certificates->ca_cert.string();
    return c;
  }

  // Signs `bytes` with a key as the minisign tool does; answers the signature file's text.
  static std::string sign(const std::string& bytes, const std::string& key, const std::string& comment,
                          bool legacy = false) {
    const fs::path file = dir->path() / "package.tar.gz";
    std::ofstream(file, std::ios::binary) << bytes;
    // The same file name serves all signatures. Removing the old signature makes sure that the
    // text returned belongs to these bytes.
    fs::remove(file.string() + ".minisig");
    // The comment stands in single quotes on a shell command line, so it must not contain one.
    // minisign signs it along with the package, which makes it the trusted comment.
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + dir->path().string() + "/" +
                                key + ".key -m " + file.string() + " -t '" + comment + "' < /dev/null > /dev/null";
    // Not a fatal assertion, because those cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_text(file.string() + ".minisig");
  }

  // Publishes a release document and its package.
  static void publish(const std::string& version, const std::string& bytes, const std::string& signature,
                      bool content_length = true) {
    // The package address contains the version, so requests() can count downloads for one version.
    // The content_length choice applies only to the package; the document is sent with its length.
    Json doc = {{"version", version},
                {"notes", "notes"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{kPlatformKey, {{"url", server->url("/pkg/" + version)}, {"signature", signature}}}}}};
    server->set("/updates/zumbrix5-desk/latest.json", CannedResponse{200, to_json_text(doc), true});
    server->set("/pkg/" + version, CannedResponse{200, bytes, content_length});
  }

  UpdateState state() {
    std::lock_guard guard(shared.lock);
    UpdateState copy = shared.value;
    return copy;
  }

  // Static, because SetUpTestSuite fills these before the first fixture object exists.
  static inline testing::TempDir* dir = nullptr;
  static inline testing::TestCertificates* certificates = nullptr;
  static inline testing::HttpsServer* server = nullptr;

  LockedUpdateState shared;  // the record the passes of one case fill
};

TEST_F(UpdaterTest, SignedNewerReleaseBecomesReadyAndStopsTheChecks) {
  const std::string bytes(100000, 'p');
  publish("1.2.0", bytes, sign(bytes, "release", "zumbrix5 1.2.0"));
  run_update_pass(config(), shared);
  const UpdateState s = state();
  EXPECT_EQ(s.state, "ready");
  EXPECT_EQ(s.new_version, "1.2.0");
  // The server announced the length, so progress can be worked out and ends at 1.
  EXPECT_DOUBLE_EQ(s.progress, 1.0);
  ASSERT_TRUE(s.package.has_value());
  ASSERT_TRUE(s.package->file);
  EXPECT_EQ(read_text(s.package->file->path()), bytes);

  // Earlier tests have already raised this count, so it is compared with itself and not with a
  // fixed number.
  const int checks = server->requests("/updates/zumbrix5-desk/latest.json");
  // A newer release is now on offer. That the count and the version stay the same shows that the
  // pass ended before it asked the server.
  publish("1.3.0", bytes, sign(bytes, "release", "zumbrix5 1.3.0"));
  run_update_pass(config(), shared);
  EXPECT_EQ(server->requests("/updates/zumbrix5-desk/latest.json"), checks) << "no checks once a package is ready";
  EXPECT_EQ(state().new_version, "1.2.0");
}

// The updater hands the package its check made ready out once: a second restart finds none.
TEST_F(UpdaterTest, TheReadyPackageIsTakenOnce) {
  const std::string bytes(3000, 'r');
  publish("1.2.0", bytes, sign(bytes, "release", "zumbrix5 1.2.0"));
  AppUpdater updater(config(), {"zumbrix5-desk"});
  // The pass fills the updater's own record here, not the fixture's, since take_ready_package()
  // takes from that one.
  run_update_pass(config(), *updater.state());
  const auto package = updater.take_ready_package();
  ASSERT_TRUE(package && package->file);
  EXPECT_EQ(package->version, "1.2.0");
  EXPECT_EQ(read_text(package->file->path()), bytes);
  // The first call emptied the record, so the same package cannot be installed twice.
  EXPECT_FALSE(updater.take_ready_package());
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheStateIdle) {
  const std::string bytes(5000, 'q');
  const std::string good = sign(bytes, "release", "zumbrix5 1.2.0");
  std::string flipped = bytes;
  // Turns one 'q' into 'p': the length stays the same and only the signature can tell the
  // difference.
  flipped[1234] ^= 1;
  std::string altered = good;
  // The new text has the same 14 characters' length, and the package still matches its own
  // signature. Only the check that covers the trusted comment can refuse this one.
  altered.replace(altered.find("zumbrix5 1.2.0"), 14, "zumbrix5 9.9.9");
  struct Case {
    const char* what;
    std::string bytes;
    std::string signature;
  } cases[] = {
      {"a flipped byte", flipped, good},
      {"another key", bytes, sign(bytes, "other", "zumbrix5 1.2.0")},
      {"an altered trusted comment", bytes, altered},
      {"no signature", bytes, ""},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind, above all new_version, so that each case proves its
    // own result.
    SetUp();
    publish("1.2.0", c.bytes, c.signature);
    run_update_pass(config(), shared);
    const UpdateState s = state();
    EXPECT_EQ(s.state, "idle") << c.what;
    // The version on offer stays recorded although its package was refused; only the state goes
    // back to idle.
    EXPECT_EQ(s.new_version, "1.2.0") << c.what;
    EXPECT_FALSE(s.package.has_value()) << c.what;
  }
  // A failed download is tried again on the next pass.
  publish("1.2.0", bytes, good);
  run_update_pass(config(), shared);
  EXPECT_EQ(state().state, "ready");
}

TEST_F(UpdaterTest, OnlyNewerVersionsAreOffered) {
  const std::string bytes = "package";
  const std::string running = QZ_VERSION_VALUE;
  const auto parts = parse_semver(running);
  // Suffixes are appended to the running version below, so it must be a plain major.minor.patch.
  ASSERT_TRUE(parts && parts->pre.empty() && parts->build.empty()) << running;
  const auto numbers = [](std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  };
  // For a running 1.1.16 the list becomes 1.1.16, 1.1.16-rc.1, 0.0.0, 1.1.15, 1.0.99 and 0.99.0.
  // The 99s check that a high lower part does not outweigh a smaller higher part.
  std::vector<std::string> not_newer = {running, running + "-rc.1", "0.0.0"};
  // The numbers are unsigned, so a part that is 0 must not be lowered: it would wrap round to a
  // huge version.
  if (parts->patch > 0) not_newer.push_back(numbers(parts->major, parts->minor, parts->patch - 1));
  if (parts->minor > 0) not_newer.push_back(numbers(parts->major, parts->minor - 1, 99));
  if (parts->major > 0) not_newer.push_back(numbers(parts->major - 1, 99, 0));
  for (const std::string& version : not_newer) {
    publish(version, bytes, sign(bytes, "release", "x"));
    // An unchanged count after the pass shows that the version was turned down before its package
    // was fetched.
    const int downloads = server->requests("/pkg/" + version);
    run_update_pass(config(), shared);
    EXPECT_EQ(state().state, "idle") << version;
    EXPECT_EQ(state().new_version, "") << version;
    EXPECT_EQ(server->requests("/pkg/" + version), downloads) << version;
  }
  // Build metadata breaks the tie, so the running version with "+1" counts as newer.
  publish(running + "+1", bytes, sign(bytes, "release", "x", true));
  run_update_pass(config(), shared);
  EXPECT_EQ(state().state, "ready") << "the legacy (not pre-hashed) signature form verifies too";
}

TEST_F(UpdaterTest, ProgressWithoutALengthStaysZero) {
  const std::string bytes(50000, 'r');
  // Without a length the updater has no total to measure against, so progress is still 0 when the
  // package is ready.
  publish("2.0.0", bytes, sign(bytes, "release", "c"), false);
  run_update_pass(config(), shared);
  EXPECT_EQ(state().state, "ready");
  EXPECT_EQ(state().progress, 0.0);
}

TEST_F(UpdaterTest, ADownloadStopsAtTheLimitAnnouncedOrNot) {
  const std::string bytes(50000, 's');
  const std::string signature = sign(bytes, "release", "c");
  auto limited = config();
  for (const bool announced : {true, false}) {
    // The round before ended in "ready", and in that state a pass would not check at all.
    SetUp();
    // The limit is inclusive: with 50000 bytes, 49999 refuses the package and 50000 lets it
    // through. Without an announced length the excess can only show while the bytes arrive.
    limited.download_limit = bytes.size() - 1;
    publish("2.0.0", bytes, signature, announced);
    // Called directly first, to show that the download itself fails and not some other step of the
    // pass.
    EXPECT_FALSE(download_update(limited, UpdatePackage{"2.0.0", server->url("/pkg/2.0.0"), signature}, {}).ok())
        << announced;
    run_update_pass(limited, shared);
    EXPECT_EQ(state().state, "idle") << announced;
    EXPECT_FALSE(state().package.has_value()) << announced;

    limited.download_limit = bytes.size();
    run_update_pass(limited, shared);
    EXPECT_EQ(state().state, "ready") << announced;
  }
}

TEST_F(UpdaterTest, APackageGoesToItsFileAsItArrives) {
  // 300 MiB without a length, made as it is sent; signed as the minisign tool signs it.
  std::string pattern(64 * 1024, '\0');
  // 251 is prime, so the pattern does not line up with block sizes that are powers of two, and a
  // lost or swapped block would change the bytes.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 % 251);
  // 4800 times 64 KiB is 307200 KiB, which is 300 MiB.
  constexpr std::size_t kRepeat = 4800;
  const fs::path whole = dir->path() / "big.tar.gz";
  {
    std::ofstream out(whole, std::ios::binary);
    // Written piece by piece, so that the test itself does not hold 300 MiB and spoil the
    // measurement.
    for (std::size_t i = 0; i < kRepeat; ++i) out.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
  }
  run("minisign -S -s " + dir->path().string() + "/release.key -m " + whole.string() + " -t big < /dev/null > /dev/null");
  const std::string signature = read_text(whole.string() + ".minisig");
  fs::remove(whole);
  Json doc = {{"version", "3.0.0"}, {"platforms", {{kPlatformKey, {{"url", server->url("/pkg/big")}, {"signature", signature}}}}}};
  server->set("/updates/zumbrix5-desk/latest.json", CannedResponse{200, to_json_text(doc), true});
  // The server runs in this same process, so its memory counts too. It keeps one 64 KiB pattern
  // and repeats it.
  server->set("/pkg/big", CannedResponse{200, pattern, false, kRepeat});
  auto roomy = config();
  roomy.download_limit = std::uint64_t{400} << 20;

  const testing::ResidentMemory memory;
  // Without the reset the peak could come from earlier work in this process.
  memory.reset_peak();
  const std::uint64_t before = memory.now_bytes();
  run_update_pass(roomy, shared);
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer keeps freed blocks resident for a while
  // An updater that held the package in memory would grow by about 300 MiB, far over the 50 MiB
  // allowed here.
  EXPECT_LT(memory.peak_bytes(), before + (std::uint64_t{50} << 20));
#endif
  UpdateState s = state();
  ASSERT_EQ(s.state, "ready");
  ASSERT_TRUE(s.package && s.package->file);
  EXPECT_EQ(fs::file_size(s.package->file->path()), pattern.size() * kRepeat);
  const fs::path folder = s.package->file->path().parent_path();
  // This copy and the shared record both hold the package file, so both must let go before the
  // folder can disappear.
  s = UpdateState{};
  {
    std::lock_guard guard(shared.lock);
    shared.value = UpdateState{};
  }
  EXPECT_FALSE(fs::exists(folder)) << "the package goes with its last owner";
}

TEST_F(UpdaterTest, AStalledDownloadFailsAfterTheIdleLimit) {
  const std::string bytes(2 << 20, 'z');
  const std::string signature = sign(bytes, "release", "stalled");
  publish("2.1.0", bytes, signature);
  // Replaces only the package answer: 2 MiB are announced, 1 MiB is sent, and then the connection
  // stays open and silent. Only the idle limit of one second can end this wait.
  server->set("/pkg/2.1.0", CannedResponse{200, bytes, true, 1, std::size_t{1} << 20});
  auto impatient = config();
  impatient.idle_limit = std::chrono::seconds(1);
  run_update_pass(impatient, shared);
  EXPECT_EQ(state().state, "idle");
  EXPECT_EQ(state().new_version, "2.1.0");
  EXPECT_FALSE(state().package.has_value());
}

TEST_F(UpdaterTest, EndpointFailuresChangeNothing) {
  auto plain = config();
  // The server speaks only TLS on this port, so an http address gets no release document from it.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server->port()) + "/updates/zumbrix5-desk/latest.json";
  run_update_pass(plain, shared);
  auto untrusted = config();
  untrusted.ca_file.clear();  // the system's anchors do not know the test CA
  run_update_pass(untrusted, shared);
  server->set("/updates/zumbrix5-desk/latest.json", CannedResponse{500, "{}", true});
  run_update_pass(config(), shared);
  // Valid JSON, but the version is a number and there are no platforms.
  server->set("/updates/zumbrix5-desk/latest.json", CannedResponse{200, "{\"version\":1}", true});
  run_update_pass(config(), shared);
  // The state is not cleared between the four passes, so a change made by one of them would still
  // show here.
  EXPECT_EQ(state().state, "idle");
  EXPECT_EQ(state().new_version, "");
}

TEST(SemVer, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"1.1.16", "1.1.16", 0},       {"1.1.17", "1.1.16", 1},          {"1.2.0", "1.1.99", 1},
      {"1.1.16-rc.1", "1.1.16", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.1.16+1", "1.1.16", 1},
      {"1.1.16+a", "1.1.16+b", -1},  {"10.0.0", "9.0.0", 1},
  };
  for (const Case& c : cases) {
    const auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int r = compare_semver(*a, *b);
    // Reduces the result to its sign, so compare_semver may return any number: -5 gives 0 - 1 =
    // -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Covers a missing part, a part that is no number, leading zeros in the version and in a numeric
  // pre-release part, and empty suffixes.
  for (const char* bad : {"1.1", "1.1.x", "01.1.1", "1.1.1-", "1.1.1+", "1.1.1-01", ""}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(Install, SwapsTheFilesInAndRefusesBadPackages) {
  testing::TempDir dir;
  const fs::path program_dir = dir.path() / "app";
  fs::create_directories(program_dir / "data");
  testing::write_file(program_dir / "zumbrix5-desk", "old program");
  testing::write_file(program_dir / "data" / "keep.txt", "kept");
  const fs::path src = dir.path() / "src";
  fs::create_directories(src / "data");
  testing::write_file(src / "zumbrix5-desk", "new program");
  testing::write_file(src / "data" / "new.txt", "new data");
  const std::string tar = dir.path().string() + "/pkg.tar.gz";
  run("tar -czf " + tar + " -C " + src.string() + " zumbrix5-desk data");
  ASSERT_TRUE(install_package(tar, program_dir / "zumbrix5-desk").ok());
  EXPECT_EQ(read_text(program_dir / "zumbrix5-desk"), "new program");
  EXPECT_EQ(read_text(program_dir / "data" / "new.txt"), "new data");
  // The package also has a data folder, but without this file. The folders are merged, and files
  // that the package does not mention stay.
  EXPECT_EQ(read_text(program_dir / "data" / "keep.txt"), "kept");
  for (const auto& entry : fs::directory_iterator(program_dir)) {
    // rfind with position 0 matches only at the start of the name, so this looks for entries that
    // begin with ".update-".
    EXPECT_EQ(entry.path().filename().string().rfind(".update-", 0), std::string::npos) << "temporary folder left";
  }

  // Without the program file, with a link, or not an archive: refused, nothing changes.
  fs::remove(src / "zumbrix5-desk");
  run("tar -czf " + tar + " -C " + src.string() + " data");
  EXPECT_FALSE(install_package(tar, program_dir / "zumbrix5-desk").ok());
  // tar stores the link itself and not the file it points to, so the package has the right name
  // with the wrong type.
  fs::create_symlink("/etc/passwd", src / "zumbrix5-desk");
  run("tar -czf " + tar + " -C " + src.string() + " zumbrix5-desk data");
  EXPECT_FALSE(install_package(tar, program_dir / "zumbrix5-desk").ok());
  testing::write_file(tar, "not an archive");
  EXPECT_FALSE(install_package(tar, program_dir / "zumbrix5-desk").ok());
  EXPECT_EQ(read_text(program_dir / "zumbrix5-desk"), "new program");
  // symlink_status does not follow links, so a link put in place of the program would be noticed.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program_dir / "zumbrix5-desk")));
}

// One member of a hand-made package: a file, a folder, a link or a fifo.
struct Member {
  // Goes into the archive as written, so it can be absolute or contain "..".
  std::string name;
  unsigned type = AE_IFREG;
  std::string content;
  std::string symlink;
  std::string hardlink;
};

// The package file, written into `dir`.
fs::path make_package(const fs::path& dir, const std::vector<Member>& members, bool gzip = true) {
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The whole archive must fit into this 1 MiB. libarchive writes into the buffer and keeps `used`
  // up to date, so both must stay in place until the archive is closed.
  std::string buffer(1 << 20, '\0');
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Member& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    archive_entry_set_filetype(entry, m.type);
    archive_entry_set_perm(entry, m.type == AE_IFDIR ? 0755 : 0644);
    // The header carries the size, so it is set before the header is written. Links, folders and
    // fifos have no content and get 0.
    archive_entry_set_size(entry, static_cast<la_int64_t>(m.content.size()));
    if (!m.symlink.empty()) archive_entry_set_symlink(entry, m.symlink.c_str());
    if (!m.hardlink.empty()) archive_entry_set_hardlink(entry, m.hardlink.c_str());
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << m.name;
    if (!m.content.empty()) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // Cut down only after closing, because closing still writes the last blocks.
  buffer.resize(used);
  const fs::path file = dir / "package.tar.gz";
  testing::write_file(file, buffer);
  return file;
}

TEST(Install, RefusesNamesLeadingOutLinksAndSpecialFiles) {
  testing::TempDir dir;
  const fs::path program_dir = dir.path() / "app";
  const fs::path program = program_dir / "zumbrix5-desk";
  fs::create_directories(program_dir);
  testing::write_file(program, "old program");
  const Member program_member{"zumbrix5-desk", AE_IFREG, "new program"};
  // Both climbing names lead here when they are resolved from the program folder: app/../outside
  // and app/data/../../outside.
  const std::string outside = (dir.path() / "outside").string();
  struct Case {
    const char* what;
    std::vector<Member> members;
  };
  // Apart from the symbolic link case, each package also has a good program file, so only the
  // second member can be the reason for the refusal.
  const std::vector<Case> refused = {
      {"climbs out", {program_member, {"../outside", AE_IFREG, "x"}}},
      {"climbs out in the middle", {program_member, {"data/../../outside", AE_IFREG, "x"}}},
      {"absolute name", {program_member, {outside, AE_IFREG, "x"}}},
      {"hard link out", {program_member, {"data/passwd", AE_IFREG, "", "", "/etc/passwd"}}},
      {"hard link climbing out", {program_member, {"data/up", AE_IFREG, "", "", "../../outside"}}},
      {"symbolic link", {{"zumbrix5-desk", AE_IFLNK, "", "/etc/passwd"}}},
      {"link to the folder above", {program_member, {"data", AE_IFLNK, "", ".."}}},
      {"fifo", {program_member, {"data/pipe", AE_IFIFO}}},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(install_package(make_package(dir.path(), c.members), program).ok()) << c.what;
    EXPECT_EQ(read_text(program), "old program") << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.what;
    // The same "../outside" would land here if it were resolved from a folder inside the program
    // folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(program_dir / "outside"))) << c.what;
  }
  // The member is a good one, so the missing gzip layer alone makes the package unacceptable.
  EXPECT_FALSE(install_package(make_package(dir.path(), {program_member}, false), program).ok()) << "not compressed";

  // The folder itself as a member, names under "./" and a hard link to an earlier member.
  const fs::path package = make_package(dir.path(), {{".", AE_IFDIR},
                                            {"./zumbrix5-desk", AE_IFREG, "new program"},
                                            {"./data", AE_IFDIR},
                                            {"./data/copy", AE_IFREG, "", "", "./zumbrix5-desk"}});
  ASSERT_TRUE(install_package(package, program).ok());
  EXPECT_EQ(read_text(program), "new program");
  // The copy has no content of its own in the archive, so its text can only come through the hard
  // link to the program member before it.
  EXPECT_EQ(read_text(program_dir / "data" / "copy"), "new program");
}

}  // namespace
}  // namespace qz::update
