/*
 * Starts, reuses, unloads and ends the speech server process, with a scripted fake program in its
 * place. A test writes the fake's script, calls ensure_whisper_server or begin_server_request on
 * input(), and compares the returned port or error with the statuses, the log and the events the
 * fake recorded. The script and any changed settings must be in place before the start that is to
 * use them. A process ends some time after it is told to, so its end is awaited with eventually
 * and looked up in /proc. The two WhisperCommand tests need no process.
 */
#include "voice/speech_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "platform/local_tcp.h"
#include "support/child_process.h"
#include "support/raw_http.h"
#include "voice/server_command.h"
#include "voice/speech_request.h"
#include "voice/wav_encoding.h"
#include "voice/voice_services.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using Pair = std::pair<std::string, std::string>;
using nlohmann::json;

// A killed child stays in /proc as a zombie (state Z) until its parent collects it, so that state
// counts as ended, as does a missing stat file. The state letter stands two places after the
// closing parenthesis of the program name. The search runs from the end because the name may hold
// a parenthesis itself: in "12 (a) b) S 1" it finds the second one, and then S.
bool alive(std::uint32_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  return stat[stat.rfind(')') + 2] != 'Z';
}

// Connections started to the port without waiting for them: with its program stopped, they fill
// its listen queue, and a further connection is not taken until the program accepts again.
class QueueFilling {
 public:
  QueueFilling(std::uint16_t port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      // On a non-blocking socket this returns before the connection is made, so the result says
      // nothing useful here and is not looked at.
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      fds_.push_back(fd);
    }
  }
  ~QueueFilling() {
    for (int fd : fds_) close(fd);
  }
  // A copy would close the same descriptors a second time, by then perhaps reused for something
  // else.
  QueueFilling(const QueueFilling&) = delete;
  QueueFilling& operator=(const QueueFilling&) = delete;

 private:
  std::vector<int> fds_;
};

TEST(WhisperCommand, ThreadCounts) {
  const struct {
    unsigned processors, cuda, cpu;
  } cases[] = {{0, 2, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {4, 2, 2}, {6, 4, 3}, {8, 6, 4}, {16, 8, 4}, {64, 8, 4}};
  // A row holds the processors, then the threads expected with CUDA and without: {6, 4, 3} wants 4
  // and 3. The expected counts stop growing at 8 with CUDA and at 4 without, which the row for 64
  // processors confirms.
  for (const auto& c : cases) {
    EXPECT_EQ(voice::whisper_thread_count(true, c.processors), c.cuda) << c.processors;
    EXPECT_EQ(voice::whisper_thread_count(false, c.processors), c.cpu) << c.processors;
  }
}

TEST(WhisperCommand, ArgumentsInTheirOrder) {
  // The model path has a space in it and must still come out as one argument, without quotes.
  const voice::VoicePackagePaths package{"/v/whisper-cpu/whisper-server", "/v/ggml small.bin", "/v/silero.bin"};
  EXPECT_EQ(voice::whisper_server_args(package, 40123, 3),
            (std::vector<std::string>{"-m", "/v/ggml small.bin", "--host", "127.0.0.1", "--port", "40123", "-l", "ru",
                                      "-t", "3", "-bs", "2", "--vad", "-vm", "/v/silero.bin"}));
}

class SpeechServerTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    install_fake_package(false);
  }

  // Throws when the fake has logged fewer starts than asked for, so call it only after a
  // successful start or after waiting for the "args" event.
  std::uint32_t fake_pid(std::size_t start = 0) const { return fake_events("args").at(start)["pid"].get<std::uint32_t>(); }

  // Whether a program of this test's folder runs; also one ended before it could log its start.
  bool a_server_of_this_test_runs() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      const auto program = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
      // The slash keeps out a folder whose name merely begins like this one. The path is compared
      // before stoul because entries such as /proc/self also have an exe link, but no number for a
      // name, and stoul would throw on them. Processes that end during the scan, or whose link may
      // not be read, set ec and are passed over.
      if (!ec && program.starts_with(root_.string() + "/") && alive(std::stoul(entry.path().filename().string()))) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(SpeechServerTest, StartsWithTheExactCommandLineAndReusesALiveServer) {
  script_fake_server({});
  const auto port = voice::ensure_whisper_server(input(), false, {});
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_TRUE(platform::local_port_accepts(*port, std::chrono::milliseconds(200)));
  const auto args = fake_events("args").at(0)["args"].get<std::vector<std::string>>();
  // The positions are those listed in ArgumentsInTheirOrder: 1 is the model after -m, 5 the port
  // after --port, 14 the silence model after -vm. The size is asserted first because indexing past
  // the end is not checked.
  ASSERT_EQ(args.size(), 15u);
  EXPECT_EQ(args[1], (voice_ / "small.bin").string());
  EXPECT_EQ(args[5], std::to_string(*port));
  EXPECT_EQ(args[14], (voice_ / "silero.bin").string());
  EXPECT_EQ(statuses(), (std::vector<Pair>{{"loading", "Загружаю распознавание речи"}, {"ready", "ctrl+shift"}}));
  const auto log = log_entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "server start gpu=false");
  EXPECT_TRUE(log[1].starts_with("server up gpu=false in ")) << log[1];

  const auto again = voice::ensure_whisper_server(input(), false, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *port);
  // Unchanged counts of statuses, log lines and starts show that the second call only handed back
  // the port.
  EXPECT_EQ(statuses().size(), 2u);
  EXPECT_EQ(log_entries().size(), 2u);
  EXPECT_EQ(fake_events("args").size(), 1u);
}

TEST_F(SpeechServerTest, ADeadServerIsReplacedByAFreshStart) {
  script_fake_server({});
  const auto first = voice::ensure_whisper_server(input(), false, {});
  ASSERT_TRUE(first);
  kill(static_cast<pid_t>(fake_pid()), SIGKILL);
  // Its main thread shows as a zombie while the others still end; its socket goes with the last.
  ASSERT_TRUE(eventually([&] {
    return !alive(fake_pid()) && !platform::local_port_accepts(*first, std::chrono::milliseconds(200));
  }));
  const auto second = voice::ensure_whisper_server(input(), false, {});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(fake_events("args").size(), 2u);
  EXPECT_TRUE(alive(fake_pid(1)));
}

TEST_F(SpeechServerTest, AServerThatEndsAtStartGivesItsExitStatus) {
  const struct {
    json script;
    std::string status;
  } cases[] = {
      {{{"exit_code", 1}}, "exit code: 1"},
      {{{"exit_code", 255}}, "exit code: 255"},
      {{{"signal", 15}}, "signal: 15 (SIGTERM)"},
  };
  // Each server has ended before the next case begins, so one slot serves them all. The log grows
  // from case to case, and only its last line belongs to the current one.
  for (const auto& c : cases) {
    script_fake_server(c.script);
    const auto got = voice::ensure_whisper_server(input(), false, {});
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().message, "распознавание закрылось сразу, код " + c.status);
    EXPECT_EQ(log_entries().back(), "server died gpu=false code=" + c.status);
  }
}

TEST_F(SpeechServerTest, AServerThatNeverListensIsEndedAtTheTimeOut) {
  settings_.start_timeout = std::chrono::milliseconds(500);
  apply_settings();
  script_fake_server({{"never_listen", true}});
  const auto got = voice::ensure_whisper_server(input(), false, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "распознавание не запустилось вовремя");
  EXPECT_EQ(log_entries().back(), "server start timeout gpu=false");
  // Searches the processes instead of using fake_pid, which would throw if the server was ended
  // before it logged its start.
  EXPECT_TRUE(eventually([&] { return !a_server_of_this_test_runs(); }));
}

TEST_F(SpeechServerTest, AStopEndsTheWaitForAServerThatNeverListens) {
  // With an hour to wait, only the stop can end the start while the test runs.
  settings_.start_timeout = std::chrono::hours(1);
  apply_settings();
  script_fake_server({{"never_listen", true}});
  voice::VoiceServices services;
  auto got = services.run("start",
                          [this](std::stop_token stop) { return voice::ensure_whisper_server(input(), false, stop); });
  // The stop has to arrive while the process already runs and is being waited for. The logged
  // start also makes fake_pid usable below.
  ASSERT_TRUE(eventually([&] { return !fake_events("args").empty(); }));
  ASSERT_TRUE(services.stop(std::chrono::seconds(10)));
  const auto result = got.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "запуск распознавания остановлен");
  EXPECT_EQ(log_entries().back(), "server start stopped gpu=false");
  EXPECT_TRUE(eventually([&] { return !alive(fake_pid()); }));
  EXPECT_FALSE(voice::server_running(input(), false));
}

TEST_F(SpeechServerTest, AForeignListenerOnThePortIsNotTakenForTheServer) {
  const int foreign = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so the system picks a free one, and getsockname reads back
  // which.
  ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(foreign, 8), 0);
  getsockname(foreign, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  settings_.pick_port = [port]() -> Result<std::uint16_t> { return port; };
  settings_.start_timeout = std::chrono::milliseconds(500);
  apply_settings();
  // The fake never listens, so whatever accepts on this port is the foreign socket. A start that
  // only tried to connect would succeed here; the right outcome is the time-out.
  script_fake_server({{"never_listen", true}});
  const auto got = voice::ensure_whisper_server(input(), false, {});
  // Closed only after the call, since the foreign socket must be listening for the whole wait.
  close(foreign);
  ASSERT_FALSE(got) << "took the foreign listener on " << *got;
  EXPECT_EQ(got.error().message, "распознавание не запустилось вовремя");
}

TEST_F(SpeechServerTest, AListenerLookupThatCannotBeMadeNowIsMadeAgain) {
  // Held by shared pointer so that copies of the lookup made with the settings count together.
  auto lookups = std::make_shared<std::atomic<int>>(0);
  settings_.listener_lookup = [lookups](std::uint16_t port, std::uint32_t pid) -> std::optional<bool> {
    if (++*lookups == 1) return std::nullopt;  // the socket tables cannot be read now
    return platform::local_port_listener_is(port, pid);
  };
  apply_settings();
  script_fake_server({});
  const auto got = voice::ensure_whisper_server(input(), false, {});
  ASSERT_TRUE(got) << got.error().message;
  // One lookup without an answer and one that found the server: no answer must be treated neither
  // as a yes nor as a failed start.
  EXPECT_EQ(lookups->load(), 2);
}

TEST_F(SpeechServerTest, NoPortMeansNoStart) {
  settings_.pick_port = []() -> Result<std::uint16_t> { return Error{"Address already in use (os error 98)"}; };
  apply_settings();
  script_fake_server({});
  const auto got = voice::ensure_whisper_server(input(), false, {});
  ASSERT_FALSE(got);
  // The system's English text comes out in Russian, with the error number kept.
  EXPECT_EQ(got.error().message, "whisper.cpp не запустился: адрес уже занят (os error 98)");
  EXPECT_TRUE(fake_events("args").empty());
}

TEST_F(SpeechServerTest, TheCudaServerStartsQuietlyBesideAnInstalledCpuEngine) {
  // SetUp has already installed the CPU package, so both engines are present and the flag passed
  // to the start chooses between them.
  install_fake_package(true);
  script_fake_server({});
  ASSERT_TRUE(voice::ensure_whisper_server(input(), true, {}));
  // The same start with the CPU engine reports "loading" and "ready".
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(fake_events("args").at(0)["args"][1], (voice_ / "medium.bin").string());
}

TEST_F(SpeechServerTest, TheServerOutlivesTheThreadThatStartedIt) {
  script_fake_server({});
  // Begins as an error, so a thread that never set it cannot pass for a successful start.
  Result<std::uint16_t> port = Error{"not run"};
  pid_t starter = 0;
  std::thread([&] {
    starter = gettid();
    port = voice::ensure_whisper_server(input(), false, {});
  }).join();
  ASSERT_TRUE(port) << port.error().message;
  // A parent-death signal is sent before the ended thread leaves /proc; a server killed by it
  // runs no code after that, so an answer afterwards shows it was never sent.
  const std::filesystem::path starter_task = "/proc/self/task/" + std::to_string(starter);
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(starter_task); }));
  RawConnection connection(*port);
  ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The status matters less than getting one: only a server that still runs its code can answer.
  EXPECT_EQ(connection.read_response().status, 404);
  EXPECT_TRUE(alive(fake_pid()));
  EXPECT_TRUE(voice::ensure_whisper_server(input(), false, {}));
  EXPECT_EQ(fake_events("args").size(), 1u);
}

TEST_F(SpeechServerTest, NoUnloadWhileARequestIsInFlightOrARecordingRuns) {
  // With a limit of zero any idle time is enough, so what holds the unload back below is the
  // request or the recording, not the clock.
  settings_.idle_limit = std::chrono::milliseconds(0);
  apply_settings();
  script_fake_server({});
  {
    auto request = voice::begin_server_request(input(), false, {});
    ASSERT_TRUE(request) << request.error().message;
    // Lets measurable time pass, so that the pass cannot spare the server merely for being used
    // this very moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    voice::whisper_idle_pass(input());
    EXPECT_FALSE(voice::unload_server(input(), false));
    EXPECT_TRUE(alive(fake_pid()));
  }
  auto stop = make_channel<voice::StopMessage>();
  {
    std::lock_guard lock(input().state().session.lock);
    // A sender present in the session marks a recording as running. The request above ended with
    // its block, so this alone now protects the server.
    input().state().session.stop_tx = std::move(stop.sender);
  }
  voice::whisper_idle_pass(input());
  EXPECT_TRUE(alive(fake_pid()));
  {
    std::lock_guard lock(input().state().session.lock);
    input().state().session.stop_tx.reset();
  }
  voice::whisper_idle_pass(input());
  EXPECT_TRUE(eventually([&] { return !alive(fake_pid()); }));
  EXPECT_EQ(log_entries().back(), "idle unload gpu=false");
  voice::whisper_idle_pass(input());  // nothing left to unload: no further line
  EXPECT_EQ(log_entries().back(), "idle unload gpu=false");
  // The two lines of the start and one for the unload.
  EXPECT_EQ(log_entries().size(), 3u);
}

TEST_F(SpeechServerTest, ASlowReadinessAnswerDoesNotEndAServerWithRequestsInFlight) {
  // The fake holds its answer until this file exists, which keeps the request in flight for as
  // long as the test needs.
  const auto release = root_ / "release";
  script_fake_server({{"answers", {{{"text", "штраф"}, {"hold_until_file", release.string()}}}}});
  auto request = voice::begin_server_request(input(), false, {});
  ASSERT_TRUE(request) << request.error().message;
  const std::uint16_t port = request->port();
  // Runs on its own thread because the post does not return until the answer is released. The port
  // is copied, so the thread does not touch the request object.
  auto exchange = std::async(std::launch::async, [port] {
    auto http = *net::HttpClient::create(std::chrono::seconds(30));
    return voice::inference_text(voice::post_inference(
        *http, port, voice::recognition_form(voice::encode_wav16k(std::vector<float>(1600, 0.25f)), ""),
        std::chrono::seconds(30)));
  });
  // Goes on only when the form has reached the server; stopped earlier, the server might not have
  // taken the request at all.
  ASSERT_TRUE(eventually([&] { return fake_events("form").size() == 1; }));

  // The server is too busy to take a connection in time, as under heavy load.
  const auto server = static_cast<pid_t>(fake_pid());
  // A stopped process is still alive, but accepts nothing. The system goes on completing
  // connections for it until the listen queue is full, hence the filling below.
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  {
    QueueFilling queue(port, 64);
    ASSERT_TRUE(eventually([&] { return !platform::local_port_accepts(port, std::chrono::milliseconds(200)); }));
    // The readiness check cannot connect now, yet the server must be kept and its port returned,
    // because ending it would lose the answer still being held.
    const auto next = voice::begin_server_request(input(), false, {});
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->port(), port);
    EXPECT_TRUE(alive(fake_pid()));
  }
  // The server must run again before the file can release its answer; the exchange would otherwise
  // wait out its 30 seconds.
  kill(server, SIGCONT);
  write_text(release, "");
  const auto text = exchange.get();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "штраф");
  EXPECT_EQ(fake_events("args").size(), 1u);
}

TEST_F(SpeechServerTest, NotIdleBeforeTheLimit) {
  script_fake_server({});
  ASSERT_TRUE(voice::ensure_whisper_server(input(), false, {}));
  voice::whisper_idle_pass(input());  // 600 s have not passed
  EXPECT_TRUE(alive(fake_pid()));
}

TEST_F(SpeechServerTest, StoppingSkipsASlotBusyWithAStart) {
  // The fake logs its start but listens only after a minute, so the start keeps its slot busy
  // meanwhile.
  script_fake_server({{"listen_after_ms", 60000}});
  std::thread starting([this] { (void)voice::ensure_whisper_server(input(), false, {}); });
  ASSERT_TRUE(eventually([&] { return !fake_events("args").empty(); }));
  const auto started = std::chrono::steady_clock::now();
  voice::stop_voice_servers(input());
  // Waiting for the slot would take the start's full minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The skipped slot keeps its server. Killing the process then fails the start, so the join need
  // not wait out the minute.
  EXPECT_TRUE(voice::server_running(input(), false));
  kill(static_cast<pid_t>(fake_pid()), SIGKILL);  // lets the start end
  starting.join();
}

TEST_F(SpeechServerTest, StoppingEndsARunningServer) {
  script_fake_server({});
  ASSERT_TRUE(voice::ensure_whisper_server(input(), false, {}));
  // No start is in progress, so the slot is free and the call that skipped it in the test above
  // now ends the server.
  voice::stop_voice_servers(input());
  EXPECT_TRUE(eventually([&] { return !alive(fake_pid()); }));
  EXPECT_FALSE(voice::server_running(input(), false));
}

TEST_F(SpeechServerTest, TheServerEndsWithTheProgramWhenTheProgramIsKilled) {
  script_fake_server({});
  // The probe gets this test's folder and script, so the server it starts logs where fake_events
  // reads, and fake_pid finds it.
  ChildSpec spec{.args = {QZ_VOICE_SERVER_PROBE}, .env = test_environment({{"QZ_APP_ROOT", root_.string()},
                                                                             {"QZ_FAKE_WHISPER_SCRIPT", (root_ / "fake-script.json").string()}})};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  spec.stdout_fd = out[1];
  ChildProcess probe(spec);
  // While the test held its own copy of the write end, the read would not see the end of the
  // output if the probe died early.
  close(out[1]);
  // The probe starts the server on a short-lived thread, then prints "up <port>".
  const std::string said = read_until(out[0], std::chrono::seconds(20), [](const std::string& t) { return t.find('\n') != std::string::npos; });
  close(out[0]);
  ASSERT_TRUE(said.starts_with("up ")) << said;
  const std::uint32_t server = fake_pid();
  EXPECT_TRUE(alive(server));
  // SIGKILL lets the probe run no handler or destructor, so the server has to end without any help
  // from it.
  kill(probe.pid(), SIGKILL);
  probe.wait_for(std::chrono::seconds(20));
  EXPECT_TRUE(eventually([&] { return !alive(server); }));
}

}  // namespace
}  // namespace qz::testing
