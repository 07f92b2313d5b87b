// The real program, headless, over real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// One program instance serves the whole suite, so a test must not leave server state behind that
// another test could trip over.
class LocalServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    // The law folder is filled before the server starts, so the program finds its data files from
    // its first read on. The root folder is only named here, not created.
    write_file(dir->path() / "law" / "servers.json", R"({"laws":["server_15_Lumora"]})");
    write_file(dir->path() / "law" / "server_15_Lumora" / "laws.json", "[]");
    server = new RunningServer({dir->path() / "law", dir->path() / "root", {}});
  }
  static void TearDownTestSuite() {
    // The server goes first because it was started on paths inside the directory.
    delete server;
    delete dir;
  }

  // Writes the request text by hand so that odd, repeated or absent headers reach the server
  // exactly as given. Each line in head_lines must bring its own CRLF, and no Host is added: an
  // empty string really sends a request without one.
  static RawResponse raw(const std::string& head_lines, const std::string& method = "GET", const std::string& target = "/ui") {
    return send_raw(server->port(), method + " " + target + " HTTP/1.1\r\n" + head_lines + "Connection: close\r\n\r\n");
  }

  static inline TempDir* dir = nullptr;
  static inline RunningServer* server = nullptr;
};

// The default target /ui answers 308 once a request has passed the guard, so 308 here means "let
// through". One wrong or absent value gives 403, while a repeated Host or Origin gives 400 even if
// both copies are equal and correct. The port is part of both checks, so the rows are built from
// the port the server really got.
TEST_F(LocalServerTest, GuardChecksRawHostAndOrigin) {
  const std::string port = std::to_string(server->port());
  const std::string own = "Host: 127.0.0.1:" + port + "\r\n";
  struct Case {
    std::string headers;
    int status;
    std::string body;
  } const cases[] = {
      {own, 308, ""},
      {"Host: LOCALHOST:" + port + "//\r\n", 308, ""},
      {"Host: evil.example\r\n", 403, R"({"detail":"host"})"},
      {"Host: 127.0.0.1:" + std::to_string(server->port() + 1) + "\r\n", 403, R"({"detail":"host"})"},
      {"Host: [::1]:" + port + "\r\n", 403, R"({"detail":"host"})"},
      {"Host: 127.0.0.1\r\n", 403, R"({"detail":"host"})"},
      {"", 403, R"({"detail":"host"})"},
      {own + "Origin: http://127.0.0.1:" + port + "\r\n", 308, ""},
      {own + "Origin: http://localhost:" + port + "/\r\n", 308, ""},
      {own + "Origin: https://127.0.0.1:" + port + "\r\n", 403, R"({"detail":"origin"})"},
      {own + "Origin: null\r\n", 403, R"({"detail":"origin"})"},
      {own + "Origin: http://evil.example:" + port + "\r\n", 403, R"({"detail":"origin"})"},
      // Header values as sent: not decoded, empty ones kept, a second Host not dropped.
      {"Host: 127.0.0.1%3A" + port + "\r\n", 403, R"({"detail":"host"})"},
      {own + "Origin:\r\n", 403, R"({"detail":"origin"})"},
      {own + "Origin: \r\n", 403, R"({"detail":"origin"})"},
      {own + "Host: evil.example\r\n", 400, R"({"detail":"host"})"},
      {own + own, 400, R"({"detail":"host"})"},
      {own + "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 400, R"({"detail":"origin"})"},
      {own + "Origin: http://127.0.0.1:" + port + "\r\norigin: http://evil.example\r\n", 400, R"({"detail":"origin"})"},
      {own + "Origin: \r\nOrigin: http://127.0.0.1:" + port + "\r\n", 400, R"({"detail":"origin"})"},
      {own + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n", 308, ""},
      {own + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n", 403,
       R"({"detail":"origin"})"},
  };
  for (const auto& c : cases) {
    const auto r = raw(c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers;
    EXPECT_EQ(r.body, c.body) << c.headers;
    // These headers are checked for every row, so refusals must carry them just as the redirect
    // does.
    EXPECT_EQ(r.header("cache-control"), "no-store") << c.headers;
    // A count of one catches the header being added twice, for example by two layers that both
    // stamp the answer.
    EXPECT_EQ(r.header_count("cache-control"), 1);
    EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors 'none'") << c.headers;
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << c.headers;
  }
  // A refused request on a path without a route is refused, not redirected.
  EXPECT_EQ(raw("Host: evil.example\r\n", "GET", "/nowhere").status, 403);
  // This is what a script tag on a foreign page would send: no Origin at all, so only the
  // Sec-Fetch headers can give it away.
  EXPECT_EQ(raw(own + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", "GET", "/ui/servers.js").status, 403);
}

// Only GET on an unknown path is sent to the page; the other methods tried get 404. /ui without
// the slash has its own 308 and must not fall into the 307 fallback.
TEST_F(LocalServerTest, FallbackAndRedirects) {
  const auto home = http_request(server->port(), "GET", "/");
  EXPECT_EQ(home.status, 307);
  EXPECT_EQ(home.header("Location"), "/ui/?host=qt");
  EXPECT_EQ(http_request(server->port(), "GET", "/some/where?x=1").status, 307);
  for (const char* method : {"POST", "HEAD", "DELETE", "PUT"}) {
    const auto r = http_request(server->port(), method, "/nowhere");
    EXPECT_EQ(r.status, 404) << method;
    // A HEAD answer carries no body by the rules of HTTP, so there is no text to compare.
    if (std::string(method) != "HEAD") {
      EXPECT_EQ(r.body, R"({"detail":"Not Found"})");
    }
    EXPECT_EQ(r.header("cache-control"), "no-store");
  }
  const auto ui = http_request(server->port(), "GET", "/ui");
  EXPECT_EQ(ui.status, 308);
  EXPECT_EQ(ui.header("Location"), "/ui/");
}

// A known path with a wrong method is 405, not the fallback's 404. HEAD is listed although the
// test only shows a GET page, because GET paths answer HEAD too.
TEST_F(LocalServerTest, MethodNotAllowed) {
  const auto post = http_request(server->port(), "POST", "/ui", {}, "x");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET,HEAD");
  EXPECT_EQ(post.header("cache-control"), "no-store");
}

TEST_F(LocalServerTest, AnswersAreNeverCompressed) {
  const auto r = http_request(server->port(), "POST", "/nowhere", {"Accept-Encoding: gzip, br, deflate"});
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.header("Content-Encoding").has_value());
  // The length must match the plain body, here 22 bytes; a compressed answer would break this or
  // the next check.
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.body, R"({"detail":"Not Found"})");
}

// On Linux, SO_REUSEPORT shares a port only if every socket on it has set the option. This socket
// sets it, so a successful bind would mean that the server had set it too.
TEST_F(LocalServerTest, PortIsNotShared) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
}

TEST_F(LocalServerTest, SecondServerOnTheSamePortEndsWithThePortError) {
  const auto run = run_program({}, {{"QZ_HEADLESS", ""},
                                    {"QZ_PORT", std::to_string(server->port())},
                                    {"QZ_DESK_DATA", (dir->path() / "law").string()},
                                    {"QZ_APP_ROOT", (dir->path() / "root").string()}});
  EXPECT_NE(run.exit_status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test: the message must
  // begin with the port label.
  EXPECT_EQ(run.stderr_text.rfind("порт: ", 0), 0u) << run.stderr_text;
  // 98 is EADDRINUSE on Linux, so this number ties the test to that platform.
  EXPECT_NE(run.stderr_text.find("(os error 98)"), std::string::npos) << run.stderr_text;
}

TEST(HeadlessStart, NeedsTheLawDataDirectory) {
  // Port 0 lets the system pick a free port, so a busy port cannot be the cause of the failure.
  const auto run = run_program({}, {{"QZ_HEADLESS", ""}, {"QZ_PORT", "0"}});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_EQ(run.stderr_text, "QZ_DESK_DATA\n");
}

}  // namespace
}  // namespace qz::testing
