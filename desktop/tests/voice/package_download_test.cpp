/*
 * Tests the download of single files and the installation of the package built on it. One local
 * scripted server plays the sources a file is tried from in turn: the item's own address, then the
 * /mirror/ and /site/ prefixes. A body counts only if its SHA-256 is the pinned one, and until
 * then it lies in a partial file that a failure must remove. The tests therefore look at the
 * result, the number of requests and what is left in the voice folder.
 */
#include "voice/package_download.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <regex>
#include <thread>

#include "common/sha256.h"
#include "common/utf8.h"
#include "support/fake_services.h"
#include "support/write_records.h"
#include "voice/voice_package.h"
#include "voice/voice_services.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

// While it lives, a write past `bytes` into any file fails (EFBIG) as on a full disk.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends a process that writes past the limit; ignored, it lets the write fail
  // with EFBIG instead. It is ignored before the limit is lowered. Both settings belong to the
  // whole process, so other threads are limited too while the object lives.
  explicit FileSizeLimit(rlim_t bytes) : previous_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so that the destructor may raise the
    // soft limit again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal does, so no write meets the low limit with the old
    // signal action.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*previous_signal_)(int);
  rlimit saved_{};
};

class PackageDownloadTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    // The file name is put after the prefix, so model.bin is asked for at /hub/, /mirror/ and
    // /site/ on one server, and a test can script each source by its path.
    settings_.mirror_prefixes = {host_.base() + "/mirror/", host_.base() + "/site/"};
    apply_settings();
  }

  voice::DownloadItem model(const std::string& bytes, std::uint32_t size_mb = 1) const {
    // The digest is that of the bytes passed in, so a test makes a damaged file simply by letting
    // the server answer with others.
    return {.url = host_.base() + "/hub/model.bin", .sha256 = sha256_hex(bytes), .size_mb = size_mb};
  }

  // The text for a download that failed at its three sources: the hosts in the order tried, then
  // the reason of the first failure.
  std::string failure_text(const std::string& first_failure) const {
    return "не открылись 127.0.0.1:" + std::to_string(host_.port()) + ", code.example и site.example (" + first_failure +
           "). Проверьте брандмауэр и антивирус: Zumbrix5 AI нужен выход в интернет";
  }

  std::vector<std::string> loading_messages() const {
    std::vector<std::string> out;
    for (const auto& [status, message] : statuses()) {
      if (status == "loading") out.push_back(message);
    }
    return out;
  }

  std::vector<std::filesystem::path> voice_files() const {
    std::vector<std::filesystem::path> names;
    // Bare names, partial files included. The order of a directory listing is unspecified, so the
    // tests compare the result only where they expect one file or none.
    for (const auto& entry : std::filesystem::directory_iterator(voice_)) names.push_back(entry.path().filename());
    return names;
  }

  FakeServices host_;
  const std::string bytes_ = std::string(300000, 'm');
};

TEST_F(PackageDownloadTest, EachFailureOfAllThreeSourcesNamesTheHostsAndTheFirstFailure) {
  const struct {
    json answer;
    const char* failure;
  } cases[] = {
      {{{"status", 404}}, "сайт ответил 404"},
      {{{"status", 503}, {"body", "busy"}}, "сайт ответил 503"},
      {bytes_answer("not the model"), "файл пришел поврежденным"},
      {{{"delay_ms", 2500}}, "сайт не ответил вовремя"},
      {{{"body", std::string(1000, 'x')}, {"hang_after", 10}}, "загрузка оборвалась"},
      {{{"body", std::string(1000, 'x')}, {"cut_after", 10}}, "загрузка оборвалась"},
      {{{"drop", true}}, "соединение оборвалось"},
  };
  for (const auto& c : cases) {
    // Drops the last case's script and its recorded requests, so the count of three below belongs
    // to this case alone.
    host_.reset();
    host_.script("GET", "/*", c.answer);
    const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {});
    ASSERT_FALSE(got) << c.failure;
    EXPECT_EQ(got.error().message, failure_text(c.failure));
    // Each source is asked once; a failure moves on to the next source and does not repeat the
    // same one.
    EXPECT_EQ(host_.requests().size(), 3u) << c.failure;
    EXPECT_TRUE(voice_files().empty()) << "a partial file was left after " << c.failure;
  }
}

// Runs `work` on a thread of its own whose file access is that of an ordinary user, so that the
// permissions of a folder hold also when the tests run as root.
template <class Work>
void as_ordinary_user(Work work) {
  // Joined at once, so the work may hold the caller's locals by reference and its result is there
  // on return.
  std::thread([&] {
    setfsuid(65534);  // this thread only; root's file capabilities go with it
    work();
  }).join();
}

TEST_F(PackageDownloadTest, AFailureToWriteIsNamedAsThatAtOnceAndLeavesNoFile) {
  const std::filesystem::path read_only = root_ / "read-only";
  std::filesystem::create_directories(read_only);
  // Mode 0555 allows listing and entering but no new files, so creating the partial file is what
  // fails.
  std::filesystem::permissions(read_only, std::filesystem::perms(0555));
  std::filesystem::permissions(root_, std::filesystem::perms(0755));  // the way to it stays open
  const struct {
    const char* what;
    std::filesystem::path folder;
    // 0 makes the first write fail, and 100000 lets a third of the 300000-byte body through before
    // it. Without a value there is no limit and the folder's permissions do the refusing.
    std::optional<rlim_t> writable;  // a full disk after this many bytes
    // The error number whose system text is expected in the log; the player gets the message below
    // instead.
    int error;
    std::string message;  // as the player reads it
  } cases[] = {
      {"the first piece", voice_, 0, EFBIG, "файл вышел больше, чем позволено (os error 27)"},
      {"a piece inside the body", voice_, 100000, EFBIG, "файл вышел больше, чем позволено (os error 27)"},
      {"a read-only folder", read_only, std::nullopt, EACCES, "нет доступа (os error 13)"},
  };
  for (const auto& c : cases) {
    host_.reset();
    host_.script("GET", "/*", bytes_answer(bytes_));
    Result<std::filesystem::path> got = Error{"not run"};
    const auto download = [&] {
      got = voice::download_file(input(), model(bytes_), c.folder, "Скачиваю модель речи", {});
    };
    WriteRecords logged;
    {
      // Standard error goes to the records only inside this block, so it is back in place before
      // the checks print anything.
      const StandardErrorTo to_records(logged);
      if (c.writable) {
        // Lives just for the download, because the limit would also hit whatever else the test
        // program writes to files.
        const FileSizeLimit limit(*c.writable);
        download();
      } else {
        // Permission bits do not stop root, so this case needs the other user. The size limit
        // holds for root as well.
        as_ordinary_user(download);
      }
    }
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message, c.message) << c.what;  // no word of the network
    // The system's own words go to the log.
    EXPECT_EQ(logged.take(), std::vector<std::string>{"voice download model.bin: " + os_error_text(c.error) + "\n"})
        << c.what;
    EXPECT_EQ(host_.requests().size(), 1u) << "no other source is tried after " << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << c.what;
  }
}

TEST_F(PackageDownloadTest, ATransferPastTheItemsSizeIsCutOffAndTheNextSourceTried) {
  const std::string big(4000000, 'b');  // for an item of 1 MB
  // With a length announced the excess can be known from the headers; without one it shows only by
  // counting the bytes as they come.
  for (const bool announced : {true, false}) {
    // The first round leaves a good model.bin, and the second would keep it and download nothing.
    std::filesystem::remove_all(voice_);
    host_.reset();
    json oversized = bytes_answer(big);
    oversized["no_length"] = !announced;
    host_.script("GET", "/hub/model.bin", oversized);
    host_.script("GET", "/mirror/model.bin", bytes_answer(bytes_));
    const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(read_text(*got), bytes_);
    for (const auto& message : loading_messages()) {
      // Reads the number after the first ": ", as 45 in "Скачиваю модель речи: 45% из 1 МБ"; stoi
      // stops at the percent sign.
      const auto percent = std::stoi(message.substr(message.find(": ") + 2));
      // For an item of 1 MB that is 1 + 0.25 + 1 = 2.25 MB, or 225 percent of the nominal size.
      // The whole body without a length would reach 400.
      EXPECT_LE(percent, 225) << message;  // the item's size and a quarter and a megabyte at most
    }
  }
  host_.reset();
  host_.script("GET", "/*", bytes_answer(big));
  // A folder of its own, since voice_ already holds the right file. With each source oversized,
  // the cut-off is reported as a damaged file.
  const auto got = voice::download_file(input(), model(bytes_), voice_ / "again", "Скачиваю модель речи", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, failure_text("файл пришел поврежденным"));
}

TEST_F(PackageDownloadTest, OnlyTheFirstFailureIsReported) {
  host_.script("GET", "/hub/model.bin", json{{"status", 404}});
  host_.script("GET", "/mirror/model.bin", bytes_answer("damaged"));
  // Now the three sources fail in three ways: status 404, a wrong digest and a refused connection.
  // Only the first may appear in the message.
  settings_.mirror_prefixes[1] = "http://127.0.0.1:" + std::to_string(closed_port()) + "/site/";
  apply_settings();
  const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, failure_text("сайт ответил 404"));
}

TEST_F(PackageDownloadTest, NoConnectionAnywhere) {
  const std::string host = "127.0.0.1:" + std::to_string(closed_port());
  const std::string closed = "http://" + host;
  settings_.mirror_prefixes = {closed + "/mirror/", closed + "/site/"};
  apply_settings();
  auto item = model(bytes_);
  // model() points at the running server, so the item's own address has to be moved to the closed
  // port as well.
  item.url = closed + "/hub/model.bin";
  const auto got = voice::download_file(input(), item, voice_, "Скачиваю модель речи", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "не открылись " + host +
                                     ", code.example и site.example (соединение не установлено). Проверьте "
                                     "брандмауэр и антивирус: Zumbrix5 AI нужен выход в интернет");
}

TEST_F(PackageDownloadTest, TheCodeHostIsNamedOnlyWhenThePrimaryHostDiffers) {
  host_.script("GET", "/*", json{{"status", 404}});
  const std::string host = "127.0.0.1:" + std::to_string(host_.port());
  const struct {
    std::string code_host;
    std::string hosts;
  } cases[] = {
      {"https://code.example", host + ", code.example и site.example"},  // a model on the model hub
      {"http://" + host, host + " и site.example"},                     // a build on the code host
  };
  for (const auto& c : cases) {
    // When the item's own host is also the code host, it is named once, and the list has two hosts
    // instead of three.
    settings_.code_host = c.code_host;
    apply_settings();
    const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю распознавание речи", {});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("не открылись " + c.hosts + " (сайт ответил 404)")) << got.error().message;
  }
}

TEST_F(PackageDownloadTest, AFileFromTheLastSourceIsVerifiedAndPutInPlace) {
  host_.script("GET", "/hub/model.bin", json{{"status", 404}});
  host_.script("GET", "/mirror/model.bin", bytes_answer("damaged"));
  host_.script("GET", "/site/model.bin", bytes_answer(bytes_));
  const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, voice_ / "model.bin");
  EXPECT_EQ(read_text(*got), bytes_);
  // The damaged body from the mirror must leave nothing behind, so the finished file is the only
  // one.
  EXPECT_EQ(voice_files(), std::vector<std::filesystem::path>{"model.bin"});
}

TEST_F(PackageDownloadTest, ProgressEveryFivePercentAgainstTheLengthOrTheNominalSize) {
  const struct {
    bool no_length;
    // Without a length the percentage is the bytes over size_mb million: 2000000 of 1 MB is 200,
    // 1000000 of 20 MB is 5, and 1000000 of 30 MB is about 3.3, short of the first step.
    std::uint32_t size_mb;
    std::size_t bytes;
    std::optional<int> final_percent;  // nothing: no progress event at all
  } cases[] = {
      {false, 7, 1000000, 100},  // the length counts, not the nominal size
      {true, 1, 2000000, 200},   // without a length the nominal size counts and may be passed
      {true, 20, 1000000, 5},    // ends exactly at 5 %: one event
      {true, 30, 1000000, std::nullopt},  // ends below 5 %
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(voice_);
    const std::string body(c.bytes, 'p');
    json answer = bytes_answer(body);
    answer["no_length"] = c.no_length;
    host_.script("GET", "/hub/model.bin", answer);
    // Statuses pile up over the cases, so those reported before this download are counted and
    // skipped below.
    const std::size_t before = loading_messages().size();
    ASSERT_TRUE(voice::download_file(input(), model(body, c.size_mb), voice_, "Скачиваю модель речи", {}));
    const auto all = loading_messages();
    const std::vector<std::string> events(all.begin() + static_cast<long>(before), all.end());
    if (!c.final_percent) {
      EXPECT_TRUE(events.empty()) << c.size_mb;
      continue;
    }
    ASSERT_FALSE(events.empty());
    // The message gives the nominal size even when the percentage is taken from the length: the
    // first case reads "из 7 МБ" for a body of 1000000 bytes.
    const std::regex format("Скачиваю модель речи: (\\d+)% из " + std::to_string(c.size_mb) + " МБ, один раз");
    int last = 0;
    for (const auto& e : events) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(e, m, format)) << e;
      // Starting from 0, this also means that the first event comes at 5 percent or later. A large
      // piece may pass several steps at once, so the distance can be more than 5.
      EXPECT_GE(std::stoi(m[1]), last + 5) << e;
      last = std::stoi(m[1]);
    }
    // The last event is the last step of 5 that a piece completed.
    EXPECT_GT(last, *c.final_percent - 5);
    // A final 5 leaves room for just one event at exactly 5: the loop asks for at least 5, this
    // line for no more.
    EXPECT_LE(last, *c.final_percent);
  }
}

TEST_F(PackageDownloadTest, FollowsTenRedirectsButNotEleven) {
  for (int i = 0; i < 11; ++i) {
    // Builds the chain /r0 to /r11, in which /r11 alone has a body. From /r1 it takes ten
    // redirects to get there, from /r0 eleven.
    host_.script("GET", "/r" + std::to_string(i),
                 json{{"status", 302}, {"headers", {{"location", "/r" + std::to_string(i + 1)}}}});
  }
  host_.script("GET", "/r11", bytes_answer(bytes_));
  for (const auto& [start, ok] : {std::pair{1, true}, std::pair{0, false}}) {
    std::filesystem::remove_all(voice_);
    auto item = model(bytes_);
    item.url = host_.base() + "/r" + std::to_string(start);
    // Nothing is scripted under this path, so the mirrors cannot make up for a chain that was
    // given up.
    settings_.mirror_prefixes = {host_.base() + "/missing/", host_.base() + "/missing/"};
    apply_settings();
    const auto got = voice::download_file(input(), item, voice_, "Скачиваю модель речи", {});
    EXPECT_EQ(got.ok(), ok) << start;
    if (ok) {
      EXPECT_EQ(read_text(*got), bytes_);
    } else {
      // Too many redirects have no text of their own; they read as a broken connection.
      EXPECT_TRUE(got.error().message.find("(соединение оборвалось)") != std::string::npos) << got.error().message;
    }
  }
}

TEST_F(PackageDownloadTest, APresentFileIsKeptOnlyWhenItsDigestIsThePinnedOne) {
  host_.script("GET", "/hub/model.bin", bytes_answer(bytes_));
  write_text(voice_ / "model.bin", bytes_);
  ASSERT_TRUE(voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {}));
  // No request at all: the file on disk was recognised by its digest.
  EXPECT_TRUE(host_.requests().empty());

  write_text(voice_ / "model.bin", bytes_.substr(0, 1000));  // truncated: a new size
  const auto got = voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", {});
  ASSERT_TRUE(got);
  EXPECT_EQ(read_text(*got), bytes_);
  EXPECT_EQ(host_.requests().size(), 1u);
}

TEST_F(PackageDownloadTest, AnItemTheBuildDoesNotPinIsNeverDownloaded) {
  // The server would hand out good bytes for any path, so the refusal must come from the item and
  // not from a failed transfer.
  host_.script("GET", "/*", bytes_answer(bytes_));
  auto unpinned = model(bytes_);
  // An address without a digest is not enough, because there would be nothing to verify the bytes
  // against. The item below has neither.
  unpinned.sha256.clear();
  voice::DownloadItem unnamed;
  for (const auto& item : {unpinned, unnamed}) {
    const auto got = voice::download_file(input(), item, voice_, "Скачиваю модель речи", {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "файл не указан в сборке");
  }
  EXPECT_TRUE(host_.requests().empty());
}

// A source that sends a little and then nothing, with no read limit to end it: a stop does.
TEST_F(PackageDownloadTest, AStopCutsAHangingDownloadOffAndTriesNoOtherSource) {
  settings_.read_timeout = std::chrono::hours(1);
  apply_settings();
  host_.script("GET", "/*", json{{"body", bytes_}, {"hang_after", 1000}});
  voice::VoiceServices services;
  // The job gets a stop token from the services and passes it on to the download; stop() below
  // reaches the transfer that way.
  auto got = services.run("download", [this](std::stop_token stop) {
    return voice::download_file(input(), model(bytes_), voice_, "Скачиваю модель речи", stop);
  });
  // The first bytes are in the partial file.
  ASSERT_TRUE(eventually([&] {
    const auto files = voice_files();
    // The partial file has the extension .part. Waiting until it has content makes sure that the
    // stop falls in the middle of the transfer.
    return files.size() == 1 && files[0].extension() == ".part" && std::filesystem::file_size(voice_ / files[0]) > 0;
  }));
  // True means that the job ended within the ten seconds, so taking its result next does not hang.
  ASSERT_TRUE(services.stop(std::chrono::seconds(10)));
  const auto result = got.get();
  ASSERT_FALSE(result);
  // A stop has its own message, without hosts or advice about the network.
  EXPECT_EQ(result.error().message, "загрузка остановлена");
  EXPECT_EQ(host_.requests().size(), 1u);
  EXPECT_TRUE(voice_files().empty());
}

class PackageInstallTest : public PackageDownloadTest {
 protected:
  void SetUp() override {
    PackageDownloadTest::SetUp();
    const std::filesystem::path archive = root_ / "build.zip";
    write_zip(archive, {{"bin/whisper-server", "#!server", 0100755}, {"bin/libwhisper.so", "lib"}});
    archive_ = read_text(archive);
    const auto at = [&](voice::VoiceItem which) -> voice::DownloadItem& {
      return settings_.items[static_cast<std::size_t>(which)];
    };
    at(voice::VoiceItem::cpu_build) = {.url = host_.base() + "/code/build.zip", .sha256 = sha256_hex(archive_), .size_mb = 1};
    at(voice::VoiceItem::cpu_model) = {.url = host_.base() + "/hub/small.bin", .sha256 = sha256_hex("small"), .size_mb = 1};
    at(voice::VoiceItem::silence_model) = {.url = host_.base() + "/hub/silero.bin", .sha256 = sha256_hex("vad"), .size_mb = 1};
    apply_settings();
    host_.script("GET", "/code/build.zip", bytes_answer(archive_));
    // The delay keeps the first installer busy long enough for the others to arrive while it is
    // still working.
    host_.script("GET", "/hub/small.bin", json{{"body", "small"}, {"delay_ms", 200}});
    host_.script("GET", "/hub/silero.bin", json{{"body", "vad"}});
  }

  // Counts the requests since the test began, as the server is not reset in these tests. The
  // expected numbers include the first installation.
  std::size_t gets(const std::string& path) const { return host_.requests(path).size(); }

  std::string archive_;
};

TEST_F(PackageInstallTest, ConcurrentInstallersDownloadEachFileOnce) {
  // Sized before the threads start and never resized, so each thread writes to its own element
  // through a stable reference and no lock is needed.
  std::vector<Result<voice::VoicePackagePaths>> results(3, Error{"not run"});
  std::vector<std::thread> installers;
  for (auto& result : results) {
    installers.emplace_back([this, &result] { result = voice::install_voice_package(input(), false, {}); });
  }
  for (auto& t : installers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    // The archive is unpacked under whisper-cpu with its folders kept, so its entry
    // bin/whisper-server ends up here.
    EXPECT_EQ(r->server, voice_ / "whisper-cpu" / "bin" / "whisper-server");
  }
  // One request for each file: the installers that came later used what the first one had put in
  // place.
  EXPECT_EQ(gets("/code/build.zip"), 1u);
  EXPECT_EQ(gets("/hub/small.bin"), 1u);
  EXPECT_EQ(gets("/hub/silero.bin"), 1u);
  EXPECT_TRUE(voice::voice_package_installed(input(), false));
  EXPECT_FALSE(std::filesystem::exists(voice_ / "build.zip"));  // the archive goes once unpacked
}

TEST_F(PackageInstallTest, ADamagedOrUnmarkedBuildIsNotInstalledAndIsUnpackedAgain) {
  ASSERT_TRUE(voice::install_voice_package(input(), false, {}));
  const auto server = voice_ / "whisper-cpu" / "bin" / "whisper-server";
  // A changed server, a missing record of the installation and a changed library beside an intact
  // server: each must be enough for the build to count as not installed.
  const std::function<void()> damages[] = {
      [&] { write_text(server, "#!other server"); },
      [&] { std::filesystem::remove(voice_ / "whisper-cpu.installed.json"); },
      [&] { write_text(voice_ / "whisper-cpu" / "bin" / "libwhisper.so", "another lib"); },
  };
  std::size_t downloads = 1;
  for (const auto& damage : damages) {
    damage();
    EXPECT_FALSE(voice::voice_package_installed(input(), false));
    const auto again = voice::install_voice_package(input(), false, {});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(read_text(server), "#!server");
    // The archive is removed after unpacking, so each repair has to fetch it again: the count goes
    // from 1 to 2, 3 and 4.
    EXPECT_EQ(gets("/code/build.zip"), ++downloads);
    EXPECT_TRUE(voice::voice_package_installed(input(), false));
  }
}

TEST_F(PackageInstallTest, ADamagedModelIsDownloadedAgain) {
  ASSERT_TRUE(voice::install_voice_package(input(), false, {}));
  write_text(voice_ / "small.bin", "smalL");  // same size, new content and modification time
  // The time is moved on explicitly, because two writes in quick succession can end up with the
  // same one.
  std::filesystem::last_write_time(voice_ / "small.bin", std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_FALSE(voice::voice_package_installed(input(), false));
  ASSERT_TRUE(voice::install_voice_package(input(), false, {}));
  EXPECT_EQ(read_text(voice_ / "small.bin"), "small");
  // One request from the first installation and one for the repair.
  EXPECT_EQ(gets("/hub/small.bin"), 2u);
}

}  // namespace
}  // namespace qz::testing
