// What a broken outside service sends, through the real program: every route that calls out
// fails as it does when the service cannot be reached, and the page's connection carries only
// the program's answers.
#include "outside_routes.h"
#include "remote_fixture.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

class BrokenAnswersTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
    write_file(app_data() / "session.json", R"({"name":"n","token":"tok"})");
  }
};

TEST_F(BrokenAnswersTest, EveryOutsideRouteFailsOnAnAnswerCutShort) {
  // What arrived is valid JSON: only the missing rest shows the answer is not whole.
  const std::string body = "{}" + std::string(4000, ' ');
  const struct {
    const char* name;
    json answer;
  } cuts[] = {
      {"shorter than its length", json{{"body", body}, {"cut_after", 2}}},
      {"chunked without its last chunk", json{{"body", body}, {"cut_after", 2}, {"no_length", true}}},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    fake->reset();
    fake->script("*", "/*", cut.answer);
    advance_clock(std::chrono::hours(++round * 100));  // nothing cached from an earlier round
    for (const auto& route : outside_routes()) {
      EXPECT_TRUE(answers_as_unreachable(route, call_route(server->port(), route))) << cut.name;
    }
  }
}

TEST_F(BrokenAnswersTest, EveryOutsideRouteFailsOnAFoldedFirstHeaderAfterAnEarlierAnswer) {
  for (const auto& route : outside_routes()) {
    fake->reset();
    // An answer with headers, then one whose first header line continues a header before it.
    fake->script("HEAD", "/ai/v1/limits", json{{"headers", {{"X-Before", "1"}}}, {"json", json::object()}});
    fake->script("*", "/*", raw_answer("HTTP/1.1 200 OK\r\n X: y\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 2\r\n\r\n{}"));
    ASSERT_EQ(http_request(server->port(), "HEAD", "/v1/limits").status, 200) << route.target;
    EXPECT_TRUE(answers_as_unreachable(route, call_route(server->port(), route)));
  }
  EXPECT_EQ(get("/ui/auth/info").status, 200) << "the program is still there";
}

TEST_F(BrokenAnswersTest, AServiceStatusThatIsNoAnswerLeavesThePageConnectionToTheProgram) {
  const std::string smuggled = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 7\r\n\r\nsmuggle";
  const std::string connect_error = R"({"detail":{"error":"нет связи с сервером: ConnectError"}})";
  const struct {
    const char* name;
    std::string bytes;
    int status;
    std::string body;
  } cases[] = {
      {"101 with a body", "HTTP/1.1 101 Switching Protocols\r\n\r\n" + smuggled, 503, connect_error},
      {"999", "HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\n{}", 503, connect_error},
      // The transfer library reads this status line as an old server's 200.
      {"garbled status line", "HTTP/\xd9\xd1\xce\xdf" "200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "{}"},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/ai/v1/limits", raw_answer(c.bytes));
    RawConnection page(server->port());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    ASSERT_TRUE(page.send("GET /v1/limits HTTP/1.1\r\n" + host + "\r\n"));
    const auto first = page.read_response(10s);
    EXPECT_EQ(first.status, c.status) << c.name;
    EXPECT_EQ(first.body, c.body) << c.name;
    ASSERT_TRUE(page.send("GET /ui/auth/info HTTP/1.1\r\n" + host + "\r\n"));
    const auto second = page.read_response(10s);
    EXPECT_EQ(second.status, 200) << c.name;
    EXPECT_EQ(second.header("Content-Type"), "application/json") << c.name;
    EXPECT_NO_THROW((void)json::parse(second.body)) << c.name << ": " << second.body;
  }
}

}  // namespace
}  // namespace qz::testing
