// Running out of descriptors: files that cannot be opened for a while are answered as a passing
// failure and never remembered as missing or empty, and the listener leaves room for them.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "state/app_state.h"
#include "net/http_client.h"
#include "platform/system_info.h"
#include "search/embedding_model.h"
#include "search/engine_registry.h"
#include "search/search_meta.h"
#include "server/http/file_body.h"
#include "server/route_table.h"
#include "support/eventually.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "voice/voice_input.h"

namespace qz::testing {
namespace {

constexpr const char* kServer = "server_15_Lumora";

void make_sample_data(const std::filesystem::path& law) {
  const char* source = std::getenv("QZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string command =
      "/usr/bin/python3 '" + std::string(source) + "/scripts/make_sample_data.py' '" + law.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

Json read_json(const std::filesystem::path& path) { return read_json_file(path).value(); }

// One request of each kind of route that reads a file, with what its answer holds when the files
// are read; the first uid, law and table of contents of the sample data.
struct RouteCase {
  std::string method;
  std::string target;
  std::string expected_body;  // the whole body; empty: checked by `check`
  std::function<bool(const Json&)> check;
};

std::vector<RouteCase> route_cases(const std::filesystem::path& law) {
  const auto dir = law / kServer;
  const Json units = read_json(dir / "units.json");
  const std::string uid = units.at(0).at("uid");
  const std::string code = read_json(dir / "laws.json").at(0).at("code");
  const std::string s = std::string("server=") + kServer;
  return {
      {"GET", "/ui/codes?" + s, to_json_text(read_json(dir / "codes.json")), {}},
      {"GET", "/ui/penalty?" + s + "&uids=" + percent_encode(uid), "",
       [uid](const Json& v) { return v.contains(uid); }},
      {"GET", "/ui/norm?" + s + "&uid=" + percent_encode(uid), "", [uid](const Json& v) { return v.at("uid") == uid; }},
      {"GET", "/ui/dossier/list?" + s + "&law=" + percent_encode("Уголовный кодекс"), "",
       [](const Json& v) { return !v.empty(); }},
      {"GET", "/ui/toc?" + s + "&code=" + percent_encode(code), "", [](const Json& v) { return v.contains("chapters"); }},
      {"GET", "/ui/laws?" + s, "", [](const Json& v) { return !v.empty(); }},
      {"GET", "/ui/search?" + s + "&q=" + percent_encode("убийство"), "", [](const Json& v) { return !v.empty(); }},
      {"GET", "/ui/auth/info", R"({"name":"Тестер","remote":true})", {}},
      {"POST", "/ui/feedback", R"({"ok":true})", {}},
  };
}

void expect_answers_as_read(const RouteCase& c, int status, const std::string& body) {
  EXPECT_EQ(status, 200) << c.target << ": " << body;
  if (!c.expected_body.empty()) {
    EXPECT_EQ(body, c.expected_body) << c.target;
    return;
  }
  const auto value = parse_json_text(body);
  ASSERT_TRUE(value.has_value()) << c.target << ": " << body;
  EXPECT_TRUE(c.check(*value)) << c.target << ": " << body.substr(0, 300);
}

// While it lives, every file or socket this process opens fails with EMFILE.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = dup(0);
    close(lowest_free);
    rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &none);
  }
  ~NoDescriptorsLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// The body as it would be sent, a stored file's or a shared text included.
std::string body_of(const server::HttpResponse& answer) {
  if (!answer.file) return std::string(answer.body_text());
  std::string bytes(answer.file->size(), '\0');
  bytes.resize(answer.file->read(bytes.data(), bytes.size()));
  return bytes;
}

server::HttpRequest request(const RouteCase& c) {
  server::HttpRequest r;
  r.method = c.method;
  r.target = c.target;
  r.headers = {{"Host", "127.0.0.1:3031"}, {"Content-Type", "application/json"}};
  if (c.method == "POST") r.body = R"({"mark":1})";
  return r;
}

// The program's state on the law data, its outside service unreachable.
std::shared_ptr<AppState> state_in(const std::filesystem::path& law, const std::filesystem::path& data) {
  return std::make_shared<AppState>(AppStateOptions{.law_data_dir = law,
                                                    .app_data_dir = data,
                                                    .remote_base = "http://127.0.0.1:9/ai",
                                                    .device_id = "0",
                                                    .servers = read_server_list(law),
                                                    .http = net::HttpClient::create(std::chrono::seconds(5)).value(),
                                                    .port = 3031});
}

// In-process shortages, on the sample data.
class FileShortage : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime cannot run without descriptors of its own";
#endif
    make_sample_data(law);
  }

  TempDir dir;
  const std::filesystem::path law = dir.path() / "law";
};

TEST_F(FileShortage, WhatFailedDuringItIsNotKeptAndEveryRouteAnswersAfter) {
  const auto data = dir.path() / "data";
  write_file(data / "session.json", R"({"name":"Тестер","token":"t"})");
  const auto router =
      server::build_router(state_in(law, data), std::make_shared<voice::VoiceInput>(voice::built_in_voice_settings()));
  const auto cases = route_cases(law);

  ::testing::internal::CaptureStderr();
  {
    const NoDescriptorsLeft shortage;
    // Each route's first use, the search configuration's and the penalty data's included.
    for (const auto& c : cases) {
      const auto answer = router->handle(request(c));
      EXPECT_EQ(answer.status, 503) << c.target << ": " << answer.body;
      EXPECT_THAT(answer.body, ::testing::HasSubstr("(os error 24)")) << c.target;
    }
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(printed, ::testing::HasSubstr("(os error 24)"));
  for (const char* file : {"units.json", "laws.json", "search.json", "session.json", "proto_feedback.jsonl"}) {
    EXPECT_THAT(printed, ::testing::HasSubstr(file));
  }

  for (const auto& c : cases) {
    const auto answer = router->handle(request(c));
    expect_answers_as_read(c, answer.status, body_of(answer));
  }
  // The failed write left nothing; the one after it is the only line.
  const std::string log = read_file_bytes(data / "proto_feedback.jsonl").value_or("");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A search whose engine or embedding model is first loaded in the shortage: 503 with a line
// naming the file, and the same search finds its hits by words and vectors afterwards.
TEST_F(FileShortage, AnEngineOrModelThatCannotBeLoadedNowIsNotRemembered) {
  const RouteCase search_case{"GET", std::string("/ui/search?server=") + kServer + "&q=" + percent_encode("убийство"),
                              "", [](const Json& v) { return !v.empty(); }};
  struct LoadedBefore {
    const char* name;
    bool engine;
    const char* failing_file;
  };
  for (const LoadedBefore& before : {LoadedBefore{"nothing loaded", false, "chunks.json"},
                                     LoadedBefore{"the engine loaded", true, "tokenizer.json"}}) {
    SCOPED_TRACE(before.name);
    const auto state = state_in(law, dir.path() / before.name);
    ASSERT_TRUE(state->engines.search_config->meta_or_error());
    if (before.engine) {
      ASSERT_TRUE(search::get_engine(state->engines, kServer).value());
    }
    const auto router =
        server::build_router(state, std::make_shared<voice::VoiceInput>(voice::built_in_voice_settings()));

    ::testing::internal::CaptureStderr();
    {
      const NoDescriptorsLeft shortage;
      const auto answer = router->handle(request(search_case));
      EXPECT_EQ(answer.status, 503) << answer.body;
      EXPECT_THAT(answer.body, ::testing::HasSubstr("(os error 24)"));
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, ::testing::HasSubstr(before.failing_file));
    EXPECT_THAT(printed, ::testing::HasSubstr("(os error 24)"));

    const auto answer = router->handle(request(search_case));
    expect_answers_as_read(search_case, answer.status, body_of(answer));
    EXPECT_FALSE(state->engines.model_failed.load());
    EXPECT_TRUE(search::get_embedding_model(state->engines).value());
  }
}

// The real program under a limit of 1,024 descriptors, with connections held past it.
TEST(DescriptorShortage, HeldConnectionsLeaveRoomForFilesAndEveryRouteAnswersAfter) {
  // This side holds more connections than the program may.
  platform::raise_open_file_limit();
  TempDir dir;
  const auto law = dir.path() / "law";
  make_sample_data(law);
  write_file(dir.path() / "root" / "data" / "session.json", R"({"name":"Тестер","token":"t"})");
  RunningServer server({.law_data_dir = law,
                        .app_root = dir.path() / "root",
                        .env = {{"QZ_REMOTE", "http://127.0.0.1:9/ai"}},
                        .wrapper = {"prlimit", "--nofile=1024", "--"}});
  const auto cases = route_cases(law);
  const std::string host = "Host: " + server.host() + "\r\n";
  auto send = [&](RawConnection& connection, const RouteCase& c) {
    const std::string body = c.method == "POST" ? R"({"mark":1})" : "";
    EXPECT_TRUE(connection.send(c.method + " " + c.target + " HTTP/1.1\r\n" + host +
                                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body));
    return connection.read_response();
  };

  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 1200; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
  const auto fd_dir = std::filesystem::path("/proc") / std::to_string(server.pid()) / "fd";
  auto program_descriptors = [&] {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(fd_dir, ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
  };
  // The program has taken all it may: the rest wait in the backlog.
  ASSERT_TRUE(eventually([&] { return program_descriptors() > 600; })) << program_descriptors();
  // The first connections were taken first; on them each route has its first use now.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto answer = send(*held[i], cases[i]);
    expect_answers_as_read(cases[i], answer.status, answer.body);
  }
  EXPECT_LT(program_descriptors(), 1024u - 100);
  held.clear();

  for (const auto& c : cases) {
    RawConnection fresh(server.port());
    const auto answer = send(fresh, c);
    expect_answers_as_read(c, answer.status, answer.body);
  }
}

}  // namespace
}  // namespace qz::testing
