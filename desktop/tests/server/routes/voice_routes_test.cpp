// The voice routes against the test program headless: a scripted audio host, the fake speech
// server as both engines' package, and no voice start-up.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/file_text.h"
#include "support/other_user.h"
#include "support/placed_files.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/write_records.h"

namespace qz::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A test sets script, wrapper and stderr_fd before it calls start(), which reads them once to
// write the settings files and launch the program. get() and post() need the server that start()
// makes.
class VoiceRoutesTest : public ::testing::Test {
 protected:
  // Starts the program with these voice settings over the defaults below.
  void start(json voice = json::object()) {
    json config = {{"fake_server", QZ_FAKE_WHISPER_SERVER},
                   {"packages", {"cpu", "cuda"}},
                   {"cuda_driver", true},
                   {"mic_test_length_ms", 300},
                   {"microphones", {{{"name", "Встроенный"}}, {{"name", "USB Микрофон"}, {"rate", 48000}, {"channels", 2}}}},
                   {"default_microphone", 1}};
    // A key given by the test replaces the whole default value, so passing "packages" with only
    // "cpu" takes "cuda" away instead of adding to the list.
    config.update(voice);
    write_file(dir.path() / "voice.json", config.dump());
    write_file(dir.path() / "script.json", script.dump());
    write_file(dir.path() / "law" / "servers.json", R"({"laws":[]})");
    server = std::make_unique<RunningServer>(ServerOptions{
        .law_data_dir = dir.path() / "law",
        .app_root = root(),
        .env = {{"QZ_TEST_VOICE", (dir.path() / "voice.json").string()},
                {"QZ_FAKE_WHISPER_SCRIPT", (dir.path() / "script.json").string()}},
        .program = test_program_path(),
        .wrapper = wrapper,
        .stderr_fd = stderr_fd});
  }

  fs::path root() const { return dir.path() / "root"; }
  fs::path voice_dir() const { return root() / "data" / "voice"; }

  // Reads a JSON answer and checks on the way what the GET routes used here share: status 200 and
  // no-store. A body that does not parse yields a discarded value instead of an exception from the
  // parser.
  json get(const std::string& path) {
    const auto r = http_request(server->port(), "GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("cache-control"), "no-store");
    return json::parse(r.body, nullptr, false);
  }
  RawResponse post(const std::string& path, std::string_view body) {
    return http_request(server->port(), "POST", path, {}, body);
  }

  // The fake server's logged requests.
  std::vector<json> forms() const {
    std::vector<json> found;
    // The log is read afresh on each call, so a test can call this again to see whether a later
    // request reached the speech server.
    std::istringstream in(read_text(dir.path() / "fake.jsonl"));
    for (std::string line; std::getline(in, line);) {
      const auto event = json::parse(line, nullptr, false);
      // A line that does not parse gives a discarded value, which is not an object, and is passed
      // over like any other event.
      if (event.is_object() && event.value("event", "") == "form") found.push_back(event);
    }
    return found;
  }

  // Declared before server and so destroyed after it: the folder object outlives the one that runs
  // the program in it.
  TempDir dir;
  std::vector<std::string> wrapper;  // what starts the program (another user)
  int stderr_fd = kInheritStream;    // the program's standard error
  json script = {{"log", (dir.path() / "fake.jsonl").string()}, {"answers", {{{"text", "штраф за превышение"}}}}};
  std::unique_ptr<RunningServer> server;
};

TEST_F(VoiceRoutesTest, StatusBeforeAnyVoiceStartAndWithoutDriver) {
  start({{"cuda_driver", false}, {"packages", {"cpu"}}});
  const auto r = http_request(server->port(), "GET", "/ui/voice/status");
  // The body is compared as text, so the set of fields and their order count too, and the unset
  // fields are empty strings, not null.
  EXPECT_EQ(r.body, R"({"cuda_ready":false,"gpu":false,"nvidia":false,"state":"","switching":false,"text":""})");
  EXPECT_EQ(get("/ui/voice/status")["cuda_ready"], false);
}

// The test program writes the CUDA model without hashing it: the first answer does not read it
// (a real one is hundreds of MB), a voice thread does, and a later answer knows.
TEST_F(VoiceRoutesTest, TheStatusLeavesHashingAPackageFileToAVoiceThread) {
  start({{"packages", {"cuda"}}});
  const auto first = get("/ui/voice/status");
  EXPECT_EQ(first["cuda_ready"], false) << first.dump();
  // The answer changes only when the thread is done, so the status is asked repeatedly instead of
  // once after a fixed wait.
  EXPECT_TRUE(eventually([&] { return get("/ui/voice/status")["cuda_ready"] == true; }));
  EXPECT_EQ(get("/ui/voice/status")["gpu"], true);
}

TEST_F(VoiceRoutesTest, MicrophoneChoiceIsTrimmedStoredLoggedAndListed) {
  start();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The default name is the second microphone, because default_microphone is the index 1.
  EXPECT_EQ(get("/ui/voice/mics"), (json{{"current", ""}, {"default", "USB Микрофон"}, {"list", {"Встроенный", "USB Микрофон"}}}));

  const struct {
    std::string body;
    std::string stored;
    std::string current;
  } cases[] = {
      {" \tВстроенный \r\n", "Встроенный", "Встроенный"},
      {"встроенный", "встроенный", ""},  // letter case counts
      {"Наушники", "Наушники", ""},      // no longer connected
      {"", "", ""},
  };
  // The file keeps the trimmed choice even when no connected device has that exact name; only
  // "current" is then empty. The empty choice comes last on purpose, since the refused request
  // below is checked against the empty file it leaves.
  for (const auto& c : cases) {
    const auto r = post("/ui/voice/mic", c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(read_text(voice_dir() / "mic"), c.stored);
    EXPECT_EQ(get("/ui/voice/mics")["current"], c.current) << c.body;
  }
  const std::string log = read_text(voice_dir() / "voice.log");
  EXPECT_NE(log.find(" mic set: Встроенный\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" mic set: Наушники\n"), std::string::npos) << log;

  // A name that is not UTF-8 is refused before the handler: nothing written, nothing logged.
  const auto refused = post("/ui/voice/mic", "Mic \xff\xfe");
  // The bytes ff and fe cannot occur in UTF-8, so the whole body is refused instead of being
  // stored in part.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(read_text(voice_dir() / "mic"), "");
  EXPECT_EQ(read_text(voice_dir() / "voice.log"), log);
}

TEST_F(VoiceRoutesTest, AMicrophoneChoiceThatCannotBeStoredSaysWhy) {
  // A file where the voice folder should be: nothing goes into it, whoever runs the test.
  write_file(voice_dir(), "");
  start({{"packages", json::array()}});
  const auto refused = post("/ui/voice/mic", "Встроенный");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(json::parse(refused.body, nullptr, false),
            (json{{"detail", "микрофон не сохранен: Not a directory (os error 20)"}}))
      << refused.body;
  // The failed choice is not reported as current either, so the answer and the stored state agree.
  EXPECT_EQ(get("/ui/voice/mics")["current"], "");

  // A voice folder that is not there yet is made for the choice.
  fs::remove(voice_dir());
  const auto stored = post("/ui/voice/mic", "Встроенный");
  EXPECT_EQ(stored.body, R"({"ok":true})");
  EXPECT_EQ(get("/ui/voice/mics")["current"], "Встроенный");
}

TEST_F(VoiceRoutesTest, TheVoiceLogIsAppendedToOnlyAsAFileOfItsOwnNeverThroughALink) {
  WriteRecords errors;
  // The program gets its standard error when it is launched, so this has to be set before start().
  stderr_fd = errors.child_end();
  const auto log = voice_dir() / "voice.log";
  const std::string earlier = "1 earlier\n";
  for (const PlacedKind kind : placed_kinds()) {
    SCOPED_TRACE(placed_kind_name(kind));
    if (kind == PlacedKind::foreign_owner) {
      // The program runs as another user and owns its folders; the log stays the test's.
      const auto as_owner = program_as_tree_owner(voice_dir(), root());
      // No way to run the program as another user is available here, so this kind is left out.
      if (!as_owner) continue;
      wrapper = *as_owner;
    }
    // The earlier program is stopped before its log is replaced, so it cannot write into the file
    // placed for the next kind.
    server.reset();
    place_file(kind, log, dir.path() / "aside", earlier);
    // Taken before the program starts, so a change made during start-up would be noticed as well
    // as one made by the request.
    const FileShape before = file_shape(log);
    // A mode change that followed a link to a device would land on the device itself, so the mode
    // of /dev/null is compared at the end of each round.
    const mode_t device_mode = file_shape("/dev/null").mode;
    start();
    // Drops what was written during start-up, so that the records taken below come from the
    // request alone.
    errors.take();
    // The choice succeeds for each kind: a log that cannot be written does not fail the request.
    EXPECT_EQ(post("/ui/voice/mic", "Встроенный").body, R"({"ok":true})");
    const auto lines = errors.take();
    // Root may write a file whatever its mode.
    const bool written = kind == PlacedKind::regular || (kind == PlacedKind::read_only && geteuid() == 0);
    const bool linked = kind == PlacedKind::link_to_file || kind == PlacedKind::link_to_device;
    if (written) {
      const std::string text = read_text(log);
      EXPECT_TRUE(text.starts_with(earlier) && text.ends_with(" mic set: Встроенный\n")) << text;
      // The mode is 0644 afterwards for both kinds that get written, including a read-only file
      // that root appended to.
      EXPECT_EQ(fs::status(log).permissions(), fs::perms(0644));
    } else {
      EXPECT_EQ(file_shape(log), before) << "the log, and what a link there leads to, stay as they were";
    }
    // A link put there is told; a log that cannot be written is quiet, as a missing folder is.
    if (linked) {
      // Stops here on a wrong count, so that the next line does not read from an empty list.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "voice log: " + log.string() + ": a symbolic link, not followed\n");
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
    EXPECT_EQ(file_shape("/dev/null").mode, device_mode);
  }
}

TEST_F(VoiceRoutesTest, EngineWordIsTrimmedAndCaseSensitive) {
  start();
  const auto switch_to = [&](std::string_view body) {
    EXPECT_EQ(post("/ui/voice/engine", body).body, R"({"ok":true})");
    // A switch goes on after its request is answered, and a request that comes during it is
    // dropped. Without this wait the next word could be lost and the file read too early.
    EXPECT_TRUE(eventually([&] { return get("/ui/voice/status")["switching"] == false; }));
    return read_text(voice_dir() / "engine");
  };
  EXPECT_EQ(switch_to(" cuda \n"), "cuda");
  EXPECT_EQ(get("/ui/voice/status")["gpu"], true);
  // Only the exact word "cuda" chooses that engine; another spelling stores "cpu" and is not
  // refused.
  EXPECT_EQ(switch_to("CUDA"), "cpu");
  EXPECT_EQ(get("/ui/voice/status")["gpu"], false);
  // Goes back to cuda first, so that the empty body below has to change the stored word and does
  // not merely find "cpu" already there.
  EXPECT_EQ(switch_to("cuda"), "cuda");
  EXPECT_EQ(switch_to(""), "cpu");

}

TEST_F(VoiceRoutesTest, TwoQuickSwitchesStartOne) {
  script["listen_after_ms"] = 4000;  // the second request comes while the first switch waits for its server
  start();
  EXPECT_EQ(post("/ui/voice/engine", "cuda").body, R"({"ok":true})");
  EXPECT_EQ(get("/ui/voice/status")["switching"], true);
  // The second request is answered like the first but changes nothing: the stored word is still
  // "cuda" once the switch has ended.
  EXPECT_EQ(post("/ui/voice/engine", "cpu").body, R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return get("/ui/voice/status")["switching"] == false; }));
  EXPECT_EQ(read_text(voice_dir() / "engine"), "cuda");
  const auto status = get("/ui/voice/status");
  EXPECT_EQ(status["state"], "ready");
  EXPECT_EQ(status["gpu"], true);
}

TEST_F(VoiceRoutesTest, RecognitionTakesWholeFloatsAndAnswersItsOutcome) {
  // The scripted answers are used in order: the first recognition gets the text, the second the
  // failure. The oversized request between them must not reach the speech server, or it would use
  // up the failure.
  script["answers"] = {{{"text", "штраф за превышение"}}, {{"status", 500}, {"body", "broken"}}};
  start({{"packages", {"cpu"}}, {"cuda_driver", false}});
  // 6 bytes: one sample, the last two bytes ignored.
  const auto one = post("/ui/voice/stt", std::string("\x00\x00\x80\x3e\x01\x02", 6));
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, R"({"text":"штраф за превышение"})");
  const auto sent = forms();
  ASSERT_EQ(sent.size(), 1u);
  for (const auto& part : sent[0]["parts"]) {
    if (part["name"] == "file") {
      // The single four-byte float leaves as two bytes after 44 fixed ones; a second sample made
      // from the ignored bytes would make the size 48.
      EXPECT_EQ(part["size"], 44 + 2);
    }
  }

  // One byte more than 2 MiB, which is 2097152 bytes. The unchanged number of forms shows that the
  // body was refused before anything was sent on.
  const auto oversized = post("/ui/voice/stt", std::string(2 * 1024 * 1024 + 1, '\0'));
  EXPECT_EQ(oversized.status, 413);
  EXPECT_EQ(forms().size(), 1u);

  // These 6400 bytes are 1600 silent samples. The speech server's own 500 reaches the player as a
  // 503 with a text in "detail".
  const auto failed = post("/ui/voice/stt", std::string(4 * 1600, '\0'));
  EXPECT_EQ(failed.status, 503);
  const auto detail = json::parse(failed.body, nullptr, false);
  ASSERT_TRUE(detail.is_object()) << failed.body;
  EXPECT_TRUE(detail["detail"].is_string()) << failed.body;
}

TEST_F(VoiceRoutesTest, TheLibrarysEnglishGoesToTheLogAndThePlayerReadsRussian) {
  WriteRecords errors;
  stderr_fd = errors.child_end();
  script["answers"] = {{{"text", "слово "}, {"text_repeat", 200000}}};  // 2.4 MB
  start({{"packages", {"cpu"}}, {"cuda_driver", false}});
  // Drops the start-up output, so the single record expected below can only come from the
  // recognition.
  errors.take();
  const auto r = post("/ui/voice/stt", std::string(4 * 1600, '\0'));
  EXPECT_EQ(r.status, 503);
  // One failure is told twice, in Russian to the player and in English on standard error. Both
  // name the limit of 1048576 bytes, so a change to the limit touches both texts.
  EXPECT_EQ(r.body, R"({"detail":"ответ длиннее 1048576 байт"})");
  const auto lines = errors.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "speech server: the answer is longer than 1048576 bytes\n");
}

TEST_F(VoiceRoutesTest, MicrophoneTestRecordsTheSavedDeviceAndRecognisesIt) {
  // No choice is posted first, so the recording comes from the default device, the only one, at
  // index 0. Its level of 0.5 is exact in binary, which is why the peak can be compared for
  // equality.
  start({{"packages", {"cpu"}}, {"cuda_driver", false}, {"microphones", {{{"name", "Встроенный"}, {"level", 0.5}}}}, {"default_microphone", 0}});
  const auto r = post("/ui/voice/test", "ignored");
  EXPECT_EQ(r.status, 200);
  const auto reply = json::parse(r.body, nullptr, false);
  EXPECT_EQ(reply["peak"], 0.5) << r.body;
  EXPECT_EQ(reply["text"], "штраф за превышение") << r.body;
  EXPECT_TRUE(reply["sec"].is_number()) << r.body;
}

TEST_F(VoiceRoutesTest, WithoutMicrophoneOrPackageTheTestSaysSo) {
  start({{"microphones", json::array()}, {"default_microphone", nullptr}, {"packages", {"cpu"}}, {"cuda_driver", false}});
  // A failed microphone test is reported in the field "error", unlike a failed recognition, which
  // uses "detail".
  EXPECT_EQ(post("/ui/voice/test", "").body, R"({"error":"микрофон недоступен: нет микрофона"})");
  EXPECT_EQ(get("/ui/voice/mics"), (json{{"current", ""}, {"default", ""}, {"list", json::array()}}));
}

}  // namespace
}  // namespace qz::testing
