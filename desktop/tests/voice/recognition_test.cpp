/*
 * Runs recordings through voice::recognise() and checks who answers, what was sent, and what text
 * or message comes back. A signed-in player's recording of up to 55 s goes to the web service
 * first; if that fails or does not apply, local servers take it, the GPU with a head start over
 * the CPU. RecognitionTest starts scripted fake servers with one log per engine, and
 * CloudRecognitionTest adds a fake web service. The tests set up packages, servers and session
 * first, then recognise, then read the request logs, the recognition log and the GPU state reached
 * through input(). The SpeechReply tests need no server and call the reply and time limit
 * functions directly.
 */
#include "voice/recognition.h"

#include <gtest/gtest.h>

#include "platform/local_tcp.h"
#include "support/fake_services.h"
#include "voice/engine_choice.h"
#include "voice/package_check.h"
#include "voice/speech_request.h"
#include "voice/speech_server.h"
#include "voice/vocabulary_once.h"
#include "gpu_fixture.h"

namespace qz::testing {
namespace {

using nlohmann::json;

// The audio counts 16000 samples a second, so 1600 samples are 0.1 s. The fake servers answer from
// their scripts, so a constant level is enough.
std::vector<float> recording(std::size_t samples) { return std::vector<float>(samples, 0.25f); }

// The size grows in bytes, not letters: "слово " is 11 bytes in UTF-8, so 100000 of them make
// 1100000 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Matches prefixes only, because the rest of a log line holds measured times that differ from run
// to run.
std::size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
}

TEST(SpeechReply, TextOfAReply) {
  // A reply that did arrive, whatever its status: the transport error stays unset, unlike in the
  // "no answer" case.
  const auto answer = [](int status, std::string body) {
    return net::HttpResult{.response = net::IncomingResponse{.status = status, .headers = {}, .body = std::move(body)}};
  };
  // With status 200, any valid JSON without a string "text" counts as an empty text, not as an
  // error. Broken JSON, any of the other statuses here and a missing response are errors, even
  // when the body holds a usable text.
  const struct {
    const char* name;
    net::HttpResult reply;
    std::optional<std::string> text;  // nothing: an error
  } cases[] = {
      {"blanks normalised", answer(200, R"({"text":"  штраф \t за\u00a0 превышение\n"})"), "штраф за превышение"},
      {"no text", answer(200, R"({"other":1})"), ""},
      {"text not a string", answer(200, R"({"text":5})"), ""},
      {"not an object", answer(200, R"(["text"])"), ""},
      {"not JSON", answer(200, "oops"), std::nullopt},
      {"server error with a text", answer(500, R"({"text":"x"})"), std::nullopt},
      {"redirect", answer(302, R"({"text":"x"})"), std::nullopt},
      {"no answer", net::HttpResult{.error = net::TransportError{net::TransportFailure::kConnect, "refused"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto text = voice::inference_text(c.reply);
    EXPECT_EQ(text.ok(), c.text.has_value()) << c.name;
    // A mismatch between success and failure is already reported above; the guard keeps either
    // side from being read when it is empty.
    if (text && c.text) {
      EXPECT_EQ(*text, *c.text) << c.name;
    }
  }
  // The player reads why in Russian; the library's words go to the log.
  const struct {
    // The third field, where given, separates the two kConnect cases: with true the server was not
    // reached at all, without it a connection broke off.
    net::TransportError error;
    std::string message;
  } failures[] = {
      {{net::TransportFailure::kTimeout, "Operation timed out"}, "время ожидания вышло"},
      {{net::TransportFailure::kTooLarge, "the answer is longer than 1048576 bytes"}, "ответ длиннее 1048576 байт"},
      {{net::TransportFailure::kConnect, "Failed to connect", true}, "сервер распознавания недоступен"},
      {{net::TransportFailure::kConnect, "Recv failure: Connection reset by peer"}, "соединение оборвалось"},
  };
  // The capture is opened and closed in each round, since GoogleTest allows one stderr capture at
  // a time and each line has to be matched to its own failure.
  for (const auto& f : failures) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(voice::inference_text(net::HttpResult{.error = f.error}).error().message, f.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "speech server: " + f.error.text + "\n");
  }
}

// The values fit 60 s plus 4 s for each second of audio, with the fraction dropped: 10 s give 60 +
// 40 = 100, and 0.99 s gives 63.96, so 63.
TEST(SpeechReply, TimeLimitGrowsWithTheAudio) {
  EXPECT_EQ(voice::recognition_timeout(0.0f), std::chrono::seconds(60));
  EXPECT_EQ(voice::recognition_timeout(10.0f), std::chrono::seconds(100));
  EXPECT_EQ(voice::recognition_timeout(0.99f), std::chrono::seconds(63));
}

// Fixture for the local engines. Each test installs the packages it wants; an engine without its
// package is not available to recognise(), which is how the tests choose between GPU, CPU and
// neither.
class RecognitionTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Long enough that a GPU server which answers normally is not overtaken by the CPU. The test
    // that needs the CPU to win shortens it.
    settings_.gpu_head_start = std::chrono::seconds(20);
    apply_settings();
    context_.http = *net::HttpClient::create(std::chrono::seconds(30));
    context_.law_data_dir = root_ / "law";
  }

  void TearDown() override {
    // Has to come before the wait below: a server scripted to hold its answer would otherwise keep
    // the GPU request, and so the busy flag, alive until the wait gives up.
    voice::stop_voice_servers(input());
    // A request left running ends with its server; it must not write into the next test.
    EXPECT_TRUE(eventually([this] { return !voice::gpu_request_active(input()); }));
    // Last, because the steps above still use input().
    GpuTest::TearDown();
  }

  // Starts the engine's fake server with its own script and log.
  void start_server(bool gpu, json script) {
    // The script is taken by value, so the log path goes into this call's own copy. Separate logs
    // let forms() tell which engine was asked.
    script["log"] = log_of(gpu).string();
    script_fake_server(script);
    // The server is started right after its script is set, so two calls in a row can give the GPU
    // and the CPU different answers.
    ASSERT_TRUE(voice::ensure_whisper_server(input(), gpu, {}));
  }

  std::filesystem::path log_of(bool gpu) const { return root_ / (gpu ? "fake-cuda.jsonl" : "fake-cpu.jsonl"); }
  // Counts the recognition requests that reached this engine, including those whose answer is
  // still held back.
  std::size_t forms(bool gpu) const { return fake_events("form", log_of(gpu)).size(); }

  // The session file is what makes a player signed in. Building it as JSON escapes the token, so
  // one with a line end is still stored in a valid file.
  void sign_in(const std::string& token) { write_text(root_ / "data" / "session.json", json{{"name", "p"}, {"token", token}}.dump()); }

  Result<std::string> recognise(std::size_t samples = 1600) {
    return voice::recognise(input(), context_, recording(samples));
  }

  voice::RecognitionContext context_;
};

TEST_F(RecognitionTest, TheServersListenerIsLookedUpAtItsStartNotAtEachRecognition) {
  // Shared ownership, because the settings keep a copy of the lookup function, which can outlive
  // this test's local variables.
  auto lookups = std::make_shared<std::atomic<int>>(0);
  settings_.listener_lookup = [lookups](std::uint16_t port, std::uint32_t pid) {
    ++*lookups;
    // The real lookup still decides, so the count is taken without changing whether the server is
    // accepted.
    return platform::local_port_listener_is(port, pid);
  };
  install_fake_package(false);
  start_server(false, {{"answers", {{{"text", "раз"}}}}});
  EXPECT_EQ(lookups->load(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(recognise());
  EXPECT_EQ(lookups->load(), 1);
  voice::stop_voice_servers(input());
  ASSERT_TRUE(recognise());  // on a new server
  EXPECT_EQ(lookups->load(), 2);
}

TEST_F(RecognitionTest, CpuServerGetsTheFormAndItsTextComesBackNormalised) {
  install_fake_package(false);
  start_server(false, {{"answers", {{{"text", "  привет   мир "}}}}});
  const auto text = recognise();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "привет мир");

  const auto form = fake_events("form", log_of(false)).at(0);
  EXPECT_EQ(form["path"], "/inference");
  const auto parts = form["parts"];
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0]["name"], "file");
  EXPECT_EQ(parts[0]["filename"], "q.wav");
  EXPECT_EQ(parts[0]["content_type"], "audio/wav");
  // A 44-byte WAV header and two bytes a sample: 44 + 3200 = 3244.
  EXPECT_EQ(parts[0]["size"], 44 + 2 * 1600);
  const std::pair<const char*, const char*> fields[] = {{"language", "ru"}, {"response_format", "json"}, {"temperature", "0.0"}};
  // Part 0 is the file, so field i is found at part i + 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i + 1]["name"], fields[i].first);
    EXPECT_EQ(parts[i + 1]["value"], fields[i].second);
  }
  // The vocabulary may be absent; the prompt part is still sent then, with an empty value.
  const auto* vocabulary = voice::init_voice_vocabulary(input(), nullptr);
  EXPECT_EQ(parts[4]["name"], "prompt");
  EXPECT_EQ(parts[4]["value"], vocabulary ? vocabulary->prompt() : "");

  const auto log = log_entries();
  EXPECT_EQ(count_starting(log, "ask gpu=false audio=0.1s load="), 1u);
  // The line with the total closes the log, after the line of the single request.
  EXPECT_TRUE(log.back().starts_with("recognize audio=0.1s total=")) << log.back();
}

TEST_F(RecognitionTest, AReplyPastTheLimitIsAnError) {
  install_fake_package(false);
  start_server(false, {{"answers", {{{"text", "слово "}, {"text_repeat", 400000}}}}});  // 4.8 MB
  ::testing::internal::CaptureStderr();
  const auto text = recognise();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(text);
  // The player reads Russian; the library's words go to the log.
  EXPECT_EQ(text.error().message, "ответ длиннее 1048576 байт");
  // Compared whole, so anything else written to stderr during the recognition fails the test too.
  // The capture begins after the server's start to keep that start's output out.
  EXPECT_EQ(logged, "speech server: the answer is longer than 1048576 bytes\n");
}

TEST_F(RecognitionTest, GpuAnsweringWithinItsHeadStartLeavesTheCpuAlone) {
  install_fake_package(true);
  install_fake_package(false);
  start_server(true, {{"answers", {{{"text", "видеокарта"}}}}});
  start_server(false, {{"answers", {{{"text", "процессор"}}}}});
  const auto text = recognise();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "видеокарта");
  // The CPU server is up and would have answered, so no form in its log means that it was not
  // asked.
  EXPECT_EQ(forms(false), 0u);
  EXPECT_TRUE(voice::gpu_check_due(input()));
  EXPECT_FALSE(voice::gpu_request_active(input()));
}

TEST_F(RecognitionTest, CpuAnsweringFirstRestsTheGpuFor300Seconds) {
  // The head start runs out after 50 ms, and as the GPU server holds its answer, the CPU is asked
  // and wins.
  settings_.gpu_head_start = std::chrono::milliseconds(50);
  apply_settings();
  install_fake_package(true);
  install_fake_package(false);
  start_server(true, {{"answers", {{{"hold", true}}}}});
  start_server(false, {{"answers", {{{"text", "процессор"}}}}});
  const auto text = recognise();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "процессор");
  EXPECT_TRUE(rest_ends_near(input(), std::chrono::seconds(300)));
  const auto log = log_entries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "gpu lost to cpu, rest 300s"), 1);
  // The held GPU request goes on in its thread with the busy flag; while the GPU rests a second
  // recognition asks the CPU alone.
  EXPECT_TRUE(voice::gpu_request_active(input()));
  ASSERT_TRUE(recognise());
  // The first recognition asked both engines and the second only the CPU, which makes one GPU form
  // and two CPU forms.
  EXPECT_EQ(forms(true), 1u);
  EXPECT_EQ(forms(false), 2u);
}

TEST_F(RecognitionTest, AGpuErrorStatusFallsBackToTheCpu) {
  install_fake_package(true);
  install_fake_package(false);
  // The error answer carries a text as well, to show that the status decides and this text is not
  // used.
  start_server(true, {{"answers", {{{"status", 500}, {"text", "не то"}}}}});
  start_server(false, {{"answers", {{{"text", "процессор"}}}}});
  const auto text = recognise();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "процессор");
  // First rested for 3600 s by the failure, then for 300 s since the CPU answered instead.
  EXPECT_TRUE(rest_ends_near(input(), std::chrono::seconds(300)));
  const auto log = log_entries();
  const auto gpu_ask = std::find_if(log.begin(), log.end(), [](const auto& l) { return l.starts_with("ask gpu=true "); });
  ASSERT_NE(gpu_ask, log.end());
  EXPECT_TRUE(gpu_ask->ends_with(" ok=false")) << *gpu_ask;
  EXPECT_EQ(std::count(log.begin(), log.end(), "gpu lost to cpu, rest 300s"), 1);
}

TEST_F(RecognitionTest, OnlyCudaInstalledItsFailureIsTheErrorAndAnotherClaimSurvives) {
  install_fake_package(true);
  start_server(true, {{"answers", {{{"status", 503}}}}});
  // Puts the GPU to rest for an hour. It is asked all the same, as the single form below shows,
  // because no other engine is installed to take over.
  voice::set_gpu_check_deadline(input(), std::chrono::seconds(3600));
  // Another recognition's CUDA request holds the busy flag meanwhile.
  auto other = voice::GpuRequestClaim::try_take(input());
  ASSERT_TRUE(other);
  const auto text = recognise();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "распознавание ответило кодом 503");
  EXPECT_EQ(forms(true), 1u);
  // The recognition ran while another holder had the flag, so it must not clear it on its way out;
  // only the holder's release() does.
  EXPECT_TRUE(voice::gpu_request_active(input()));
  other->release();
  EXPECT_FALSE(voice::gpu_request_active(input()));
}

TEST_F(RecognitionTest, AServerThatCannotStartGivesItsMessage) {
  install_fake_package(false);
  // No start_server() here, as it expects a successful start; recognise() starts the server itself
  // and passes on the reason of the failure.
  script_fake_server({{"exit_code", 7}});
  const auto text = recognise();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "распознавание закрылось сразу, код exit code: 7");
  // The server ended before any request could be sent, so no request is logged.
  EXPECT_EQ(count_starting(log_entries(), "ask "), 0u);
}

TEST_F(RecognitionTest, NoPackageStartsThePackageCheck) {
  install_fake_package(true);  // present, but the CPU engine is chosen
  pin_unreachable_package(false);
  write_text(voice::engine_file(), "cpu");
  const auto text = recognise();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "голос еще скачивается");
  // recognise() has already returned its error; the package check goes on by itself and reports
  // its failed download later, as a status.
  ASSERT_TRUE(eventually([&] {
    const auto s = statuses();
    return !s.empty() && s.back().second.ends_with("Повторю при следующем нажатии");
  }));
}

// Adds the web service in front of the local engines. It is used only after sign_in(), and a test
// that installs no package has nothing local to fall back on.
class CloudRecognitionTest : public RecognitionTest {
 protected:
  void SetUp() override {
    RecognitionTest::SetUp();
    // Well under the 3000 ms delay of the "too slow" case, so that answer comes too late without
    // slowing the test down.
    settings_.cloud_timeout = std::chrono::milliseconds(500);
    apply_settings();
    // The client adds /v1/stt to this base, which gives the /ai/v1/stt path scripted and read in
    // the tests.
    context_.remote_base = services_.base() + "/ai";
  }

  FakeServices services_;
};

TEST_F(CloudRecognitionTest, ASuccessNeedsNoLocalEngine) {
  sign_in("tok-1");
  services_.script("POST", "/ai/v1/stt", json{{"json", {{"text", "  штраф  за   парковку "}}}});
  // 880000 samples are exactly 55.0 s, the longest recording that is still sent.
  const auto text = recognise(16000 * 55);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "штраф за парковку");
  EXPECT_FALSE(voice::last_cloud_failed(input()));

  const auto calls = services_.requests("/ai/v1/stt");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(calls[0]["headers"]["content-type"], "audio/wav");
  ASSERT_TRUE(calls[0]["query"].contains("prompt"));
  const auto* vocabulary = voice::init_voice_vocabulary(input(), nullptr);
  // The prompt travels in the query and is cut to the vocabulary's first 400 bytes, while the
  // local server gets it whole as a form part.
  EXPECT_EQ(calls[0]["query"]["prompt"], vocabulary ? vocabulary->prompt().substr(0, 400) : "");
  const auto log = log_entries();
  // Just the web request and the total: an "ask" line here would mean that a local engine was
  // tried.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("cloud audio=55.0s ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" code=200 ok=true")) << log[0];
  EXPECT_TRUE(log[1].starts_with("recognize audio=55.0s total=")) << log[1];
}

TEST_F(CloudRecognitionTest, AnEmptyCloudTextIsASuccess) {
  sign_in("tok");
  services_.script("POST", "/ai/v1/stt", json{{"json", {{"text", ""}}}});
  // With no package installed a fallback would end in an error, so success shows that the empty
  // text was taken as the answer.
  const auto text = recognise();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
}

TEST_F(CloudRecognitionTest, FailuresGoLocalAndAreLoggedWithTheirCode) {
  install_fake_package(false);
  // This one scripted answer serves the local request of every case below.
  start_server(false, {{"answers", {{{"text", "локально"}}}}});
  const struct {
    const char* name;
    std::string token;
    json answer;
    // The code expected in the log: the HTTP status if a response was accepted, even when its body
    // is then of no use, and 0 if none was, as after a timeout, a malformed response or a token
    // that cannot go into a header.
    int code;
  } cases[] = {
      {"401", "tok", {{"status", 401}, {"json", {{"detail", "no"}}}}, 401},
      {"500", "tok", {{"status", 500}, {"json", {{"text", "x"}}}}, 500},
      {"not JSON", "tok", {{"body", "text"}}, 200},
      {"no string text", "tok", {{"json", {{"text", 1}}}}, 200},
      {"too slow", "tok", {{"delay_ms", 3000}, {"json", {{"text", "поздно"}}}}, 0},
      {"past the size limit", "tok", {{"json", {{"text", repeated("слово ", 100000)}}}}, 200},  // 1.1 MB
      {"cut short", "tok", {{"body", R"({"text":"x"})" + std::string(100, ' ')}, {"cut_after", 12}}, 200},
      {"status 999", "tok", raw_answer("HTTP/1.1 999 Odd\r\nContent-Length: 12\r\n\r\n{\"text\":\"x\"}"), 0},
      // After the answers above, on a transfer that comes after theirs.
      {"folded first header", "tok",
       raw_answer("HTTP/1.1 200 OK\r\n X: y\r\nContent-Length: 12\r\n\r\n{\"text\":\"x\"}"), 0},
      {"token with a line end", "tok\nX", {{"json", {{"text", "x"}}}}, 0},
  };
  for (const auto& c : cases) {
    // Clears the requests recorded so far as well as the script, which the check after the loop
    // relies on.
    services_.reset();
    services_.script("POST", "/ai/v1/stt", c.answer);
    sign_in(c.token);
    const auto text = recognise();
    ASSERT_TRUE(text) << c.name << ": " << text.error().message;
    EXPECT_EQ(*text, "локально") << c.name;
    EXPECT_TRUE(voice::last_cloud_failed(input())) << c.name;
    const auto log = log_entries();
    // The log grows over the cases, so the search runs backwards to find the line of the latest
    // one.
    const auto cloud = std::find_if(log.rbegin(), log.rend(), [](const auto& l) { return l.starts_with("cloud "); });
    ASSERT_NE(cloud, log.rend()) << c.name;
    EXPECT_TRUE(cloud->ends_with(" code=" + std::to_string(c.code) + " ok=false")) << c.name << ": " << *cloud;
  }
  // Sees only the requests since the last reset(), so the case with the line end in its token must
  // stay last in the table.
  EXPECT_TRUE(services_.requests("/ai/v1/stt").empty());  // the refused token never left
}

TEST_F(CloudRecognitionTest, LongRecordingsAndSignedOutPlayersStayLocal) {
  install_fake_package(false);
  start_server(false, {{"answers", {{{"text", "локально"}}}}});
  services_.script("POST", "/ai/v1/stt", json{{"json", {{"text", "облако"}}}});
  // Staying local by choice is not a failure of the web service: the flag has to keep its earlier
  // value, whatever that was.
  const bool failed_before = voice::last_cloud_failed(input());
  EXPECT_EQ(*recognise(), "локально");  // no session file
  EXPECT_EQ(voice::last_cloud_failed(input()), failed_before);
  sign_in("tok");
  // 880160 samples, 10 ms past the limit, are enough to keep the recording local although the
  // player is signed in.
  EXPECT_EQ(*recognise(16000 * 55 + 160), "локально");  // 55.01 s
  EXPECT_TRUE(services_.requests("/ai/v1/stt").empty());
  EXPECT_EQ(count_starting(log_entries(), "cloud "), 0u);
}

// This build has no local engine: a signed-in player whose recording the web service did not take
// is told what happened and what to do, never to sign in.
TEST_F(CloudRecognitionTest, WithoutLocalRecognitionASignedInPlayerIsToldToRepeatOrType) {
  services_.script("POST", "/ai/v1/stt", json{{"status", 500}, {"json", {{"detail", "x"}}}});
  const struct {
    const char* name;
    bool signed_in;
    std::size_t samples;
    std::string error;
  } cases[] = {
      {"the web service fails", true, 1600, "повторите или напишите вопрос"},
      {"too long to send", true, 16000 * 55 + 160, "запись длиннее 55 с: скажите короче или напишите вопрос"},
      {"signed out", false, 1600, std::string(voice::kNoLocalRecognition)},
  };
  for (const auto& c : cases) {
    // Removes the session left by the case before, so that the signed-out case really starts
    // without one.
    std::filesystem::remove(root_ / "data" / "session.json");
    if (c.signed_in) sign_in("tok");
    const auto text = recognise(c.samples);
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().message, c.error) << c.name;
  }
  // Only the first case sends anything; the long recording and the signed-out player are turned
  // away before a request is made.
  EXPECT_EQ(services_.requests("/ai/v1/stt").size(), 1u);
}

}  // namespace
}  // namespace qz::testing
