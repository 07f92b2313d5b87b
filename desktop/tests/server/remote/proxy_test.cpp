// The forwarded /v1 routes through the real program and the fake web service.
#include "remote_fixture.h"

#include "server/routes/server_id.h"
#include "support/eventually.h"

namespace qz::testing {
namespace {

// Sends calls to the program's /v1 routes and checks both ends: the answer the caller gets and the
// request the fake service recorded. A test scripts the fake, puts session.json in the state it
// needs, makes the call and then reads fake->requests(). The fake is shared by the whole suite and
// emptied before each test, while the program and its folders belong to one test. SetUp starts the
// program with the default addresses; a test that needs another environment calls start() again,
// which keeps the session file and what the fake has recorded.
class ProxyTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    // The base must run first: it empties the fake and writes the clock file that start() names in
    // the program's environment.
    start();
  }
  // Writes the file directly, past the token protection, so a test knows the exact token to expect
  // in the header. Tests call it while the program is running, so they rely on the session being
  // read afresh for a later call.
  void write_clear_session(const std::string& token) {
    write_file(app_data() / "session.json", json{{"name", "Игрок"}, {"token", token}}.dump());
  }
};

TEST_F(ProxyTest, ForwardsMethodPathQueryAndBodyWithTheDeviceId) {
  fake->script("*", "/ai/v1/ask", json{{"json", {{"answer", "да"}}}, {"headers", {{"x-upstream", "1"}}}});
  fake->script("*", "/ai/v1/rules/ask", json{{"json", {{"items", json::array()}}}});
  fake->script("*", "/ai/v1/limits", json{{"json", {{"left", 5}}}});
  // Cyrillic text makes any re-encoding of the body on the way visible in the byte comparison.
  const std::string body = R"({"q":"штраф за скорость","server":"server_15_Lumora"})";
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    // The target as the service must see it: the base path /ai in front, the query untouched. The
    // escape c%20d stays escaped, and the lone question mark of "/v1/limits?" is kept.
    std::string upstream_target;
    // Empty for HEAD, although the same script gives GET a body: an answer to HEAD carries none.
    std::string reply;
  } const cases[] = {
      {"POST", "/v1/ask?x=1&client=c%20d", body, "/ai/v1/ask?x=1&client=c%20d", R"({"answer":"да"})"},
      {"POST", "/v1/rules/ask", body, "/ai/v1/rules/ask", R"({"items":[]})"},
      {"GET", "/v1/limits?", "", "/ai/v1/limits?", R"({"left":5})"},
      {"GET", "/v1/limits?client=abc", "", "/ai/v1/limits?client=abc", R"({"left":5})"},
      {"HEAD", "/v1/limits", "", "/ai/v1/limits", ""},
  };
  for (const auto& c : cases) {
    // Forgets the calls of the previous row, so that the count of one below is about this row
    // alone. The scripts have to be set again afterwards.
    fake->reset();
    fake->script("*", "/ai/v1/ask", json{{"json", {{"answer", "да"}}}, {"headers", {{"x-upstream", "1"}}}});
    fake->script("*", "/ai/v1/rules/ask", json{{"json", {{"items", json::array()}}}});
    fake->script("*", "/ai/v1/limits", json{{"json", {{"left", 5}}}});
    // Sent as text/plain on purpose: the service must still see application/json, so the caller's
    // type is not what goes out.
    const auto r = http_request(server->port(), c.method, c.target, {"Content-Type: text/plain"}, c.body);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.reply) << c.target;
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("cache-control"), "no-store");
    EXPECT_FALSE(r.header("x-upstream").has_value()) << "no upstream header is passed on";
    const auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u) << c.target;
    EXPECT_EQ(seen[0]["method"], c.method);
    EXPECT_EQ(seen[0]["target"], c.upstream_target);
    EXPECT_EQ(seen[0]["body"], c.body);
    const auto& headers = seen[0]["headers"];
    EXPECT_EQ(headers["content-type"], "application/json") << c.target;
    // Stops the test here because headers is const, and nlohmann's const operator[] has undefined
    // behaviour for a missing key.
    ASSERT_TRUE(headers.contains("x-qz-device"));
    EXPECT_EQ(headers["x-qz-device"].get<std::string>().size(), 32u);
    EXPECT_FALSE(headers.contains("authorization")) << "signed out";
  }
}

// Each row is one answer of the service, which must reach the caller with its status and body
// unchanged, whether it is an error, a redirect or no JSON at all. Only 401 touches the session.
TEST_F(ProxyTest, PassesEveryUpstreamStatusAndBodyOnAndSignsOutOn401) {
  const std::string page = "<html><body>Bad gateway</body></html>";
  struct Case {
    json answer;
    int status;
    std::string body;
    // Whether session.json must be gone after the call.
    bool signed_out;
  } const cases[] = {
      {json{{"status", 401}, {"json", {{"detail", "token"}}}}, 401, R"({"detail":"token"})", true},
      {json{{"status", 429}, {"json", {{"detail", {{"limit", 0}}}}}}, 429, R"({"detail":{"limit":0}})", false},
      {json{{"status", 500}, {"headers", {{"content-type", "text/html"}}}, {"body", page}}, 500, page, false},
      {json{{"status", 302}, {"headers", {{"location", "/elsewhere"}}}, {"body", "moved"}}, 302, "moved", false},
      {json{{"status", 502}, {"body", "not json at all"}}, 502, "not json at all", false},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("POST", "/ai/v1/ask", c.answer);
    // Written again for each row because the 401 row comes first and removes the file; without
    // this the later rows would find no session and fail the last check.
    write_clear_session("tok");
    const auto r = post("/v1/ask", "{}");
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.body, c.body) << c.answer;
    // The type is fixed, not copied: even the row that the service labels text/html comes back as
    // application/json.
    EXPECT_EQ(r.header("content-type"), "application/json") << c.answer;
    EXPECT_EQ(!std::filesystem::exists(app_data() / "session.json"), c.signed_out) << c.answer;
  }
  // With the token, a redirect is not followed.
  EXPECT_TRUE(fake->requests("/elsewhere").empty());
  // Signed out after the 401: the next request goes without a token.
  fake->reset();
  fake->script("POST", "/ai/v1/ask", json{{"status", 401}, {"json", json::object()}});
  // The last row, a 502, left the session in place, so this call still carries the token and its
  // 401 removes the file. The second call shows that no copy of the token stays in use after that.
  post("/v1/ask", "{}");
  post("/v1/ask", "{}");
  const auto seen = fake->requests("/ai/v1/ask");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1]["headers"].contains("authorization"));
}

TEST_F(ProxyTest, TransportFailuresAnswer503WithTheKindOfFailure) {
  // The answer is held for 3000 ms against a limit of 500 ms set in the next line, so the call has
  // to run out of time first.
  fake->script("POST", "/ai/v1/ask", json{{"delay_ms", 3000}, {"json", json::object()}});
  start({{"QZ_TEST_HTTP_TIMEOUT_MS", "500"}});
  auto r = post("/v1/ask", "{}");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"detail":{"error":"нет связи с сервером: Timeout"}})");

  // A port where nothing listens and bases that are no usable URL are reported alike, as
  // ConnectError; only running out of time has a name of its own.
  for (const std::string& remote : {"http://127.0.0.1:" + std::to_string(closed_port()) + "/ai", std::string(), std::string("not a url")}) {
    // start() drops the default QZ_REMOTE before adding this one, so the program gets a single
    // value.
    start({{"QZ_REMOTE", remote}});
    r = post("/v1/ask", "{}");
    EXPECT_EQ(r.status, 503) << remote;
    EXPECT_EQ(r.body, R"({"detail":{"error":"нет связи с сервером: ConnectError"}})") << remote;
    EXPECT_EQ(http_request(server->port(), "GET", "/v1/limits").status, 503);
  }
}

TEST_F(ProxyTest, TheSessionTokenGoesAsABearerHeader) {
  fake->script("*", "/ai/v1/limits", json{{"json", json::object()}});
  // A token written in the clear by an earlier version is used as it is; an empty one too.
  for (const std::string token : {"clear-token", ""}) {
    fake->reset();
    fake->script("*", "/ai/v1/limits", json{{"json", json::object()}});
    write_clear_session(token);
    EXPECT_EQ(get("/v1/limits").status, 200);
    const auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    // An empty token still counts as a session, so the header is sent. Its value arrives as
    // "Bearer" without the space, since HTTP does not count whitespace around a header's value as
    // part of it.
    EXPECT_EQ(seen[0]["headers"]["authorization"], token.empty() ? "Bearer" : "Bearer " + token);
  }
  // A session without a string token sends none.
  write_file(app_data() / "session.json", R"({"name":"x","token":null})");
  fake->reset();
  fake->script("*", "/ai/v1/limits", json{{"json", json::object()}});
  get("/v1/limits");
  EXPECT_FALSE(fake->requests()[0]["headers"].contains("authorization"));
}

TEST_F(ProxyTest, ATokenTheRuleRefusesIsNeverSentAndNothingGoesOut) {
  const std::string connect_error = R"({"detail":{"error":"нет связи с сервером: ConnectError"}})";
  fake->script("*", "/ai/v1/ask", json{{"json", json::object()}});
  // dump() writes the line break as JSON escapes, so the file stays valid and the program reads a
  // real CR LF. Put into a header as it is, the break would end that header and begin another one.
  write_clear_session("tok\r\nX-Injected: 1");
  auto r = post("/v1/ask", "{}");
  EXPECT_EQ(r.status, 503);
  // The refusal takes the same form as a failed connection, so the caller needs no separate case
  // for it.
  EXPECT_EQ(r.body, connect_error);
  EXPECT_TRUE(fake->requests().empty());

  // A base without a scheme is unusable, signed in or not; no scheme is guessed.
  start({{"QZ_REMOTE", fake->base().substr(std::string("http://").size()) + "/ai"}});
  for (const bool signed_in : {true, false}) {
    if (signed_in) write_clear_session("tok");
    else std::filesystem::remove(app_data() / "session.json");
    r = post("/v1/ask", "{}");
    EXPECT_EQ(r.status, 503) << signed_in;
    EXPECT_EQ(r.body, connect_error) << signed_in;
  }
  // Neither start() nor the loop empties the record, so this covers both halves of the test.
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ProxyTest, ABaseWhoseAuthorityHidesAnotherHostGetsNoToken) {
  // A second service on its own port. Both are scripted to answer, so a call that went to either
  // would show up in a record.
  FakeServices other;
  other.script("*", "/ai/v1/ask", json{{"json", json::object()}});
  fake->script("*", "/ai/v1/ask", json{{"json", {{"answer", "да"}}}});
  write_clear_session("tok");
  // The base built from this reads differently depending on where it is cut: at the backslash it
  // names the first fake, at the @ sign it names the other one.
  const std::string near = "127.0.0.1:" + std::to_string(fake->port());
  // Read by a browser's rules the host is 127.0.0.1; as the request goes, it is 0.0.0.0.
  start({{"QZ_REMOTE", "http://" + near + "\\@0.0.0.0:" + std::to_string(other.port()) + "/ai"}});
  auto r = post("/v1/ask", "{}");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"detail":{"error":"нет связи с сервером: ConnectError"}})");
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_TRUE(other.requests().empty());

  // The counter-check: the same session and the same service with a plain base. It succeeds, so
  // the refusal above came from the form of the address and not from the token.
  start({{"QZ_REMOTE", "http://" + near + "/ai"}});
  r = post("/v1/ask", "{}");
  EXPECT_EQ(r.status, 200);
  const auto seen = fake->requests("/ai/v1/ask");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok");
}

TEST_F(ProxyTest, ALoopbackAddressSpelledOtherwiseGetsNoToken) {
  // The resolver takes each of these to 127.0.0.1, where the service listens; only the usual
  // spelling may carry the token over plain http.
  write_clear_session("tok");
  const std::string port = std::to_string(fake->port());
  // Leading zeros, octal (0177 is 127), hexadecimal (0x7f is 127), a short form whose last part
  // fills the remaining three bytes, and the whole address as one number: 127 * 16777216 + 1 =
  // 2130706433.
  for (const std::string host : {"127.0.0.01", "127.000.000.001", "0177.0.0.1", "0x7f.0.0.1", "127.1", "2130706433"}) {
    fake->reset();
    // The service would answer 200, so a 503 shows that the call stopped before reaching it.
    fake->script("*", "/ai/v1/ask", json{{"json", {{"answer", "да"}}}});
    start({{"QZ_REMOTE", "http://" + host + ":" + port + "/ai"}});
    const auto r = post("/v1/ask", "{}");
    EXPECT_EQ(r.status, 503) << host;
    EXPECT_EQ(r.body, R"({"detail":{"error":"нет связи с сервером: ConnectError"}})") << host;
    EXPECT_TRUE(fake->requests().empty()) << host;
  }
}

TEST_F(ProxyTest, ACallReachesTheServiceAtMostTwiceAndAQuestionOnce) {
  // The service answers five questions, on connections the program keeps, then reads the next
  // call and closes without an answer.
  write_clear_session("tok");
  for (const std::string path : {"/v1/limits", "/v1/ask"}) {
    fake->reset();
    fake->script("POST", "/ai/v1/ask", json{{"json", {{"answer", "да"}}}});
    for (int i = 0; i < 5; ++i) ASSERT_EQ(post("/v1/ask", "{}").status, 200);
    // For a question this takes the place of the answer scripted above; for the limits it is the
    // first script on that path.
    fake->script(path == "/v1/ask" ? "POST" : "GET", "/ai" + path, json{{"drop", true}});
    const auto r = path == "/v1/ask" ? post(path, "{}") : get(path);
    EXPECT_EQ(r.status, 503) << path;
    const auto seen = fake->requests("/ai" + path);
    if (path == "/v1/ask") {
      // A seventh entry would mean that the question was sent again. A POST is not safe to repeat,
      // because the service may have acted on it before the connection closed.
      EXPECT_EQ(seen.size(), 6u);  // the five answered questions and this one, once
    } else {
      // The five questions went to another path, so only this call is counted. Reading limits
      // changes nothing, so one repeat on a new connection is allowed but not required.
      EXPECT_GE(seen.size(), 1u);
      EXPECT_LE(seen.size(), 2u);
    }
  }
}

TEST_F(ProxyTest, ARedirectIsNeverFollowedSignedInOrOut) {
  // 307 asks the client to repeat the same method and body at the new address, so following it
  // would hand the question to another target.
  fake->script("POST", "/ai/v1/ask", json{{"status", 307}, {"headers", {{"location", "/elsewhere"}}}, {"body", "moved"}});
  // Scripted to succeed, so a followed redirect would show both as a 200 and in the record.
  fake->script("*", "/elsewhere", json{{"json", json::object()}});
  for (const bool signed_in : {true, false}) {
    if (signed_in) write_clear_session("tok");
    else std::filesystem::remove(app_data() / "session.json");
    const auto r = post("/v1/ask", R"({"q":"вопрос"})");
    EXPECT_EQ(r.status, 307) << signed_in;
    EXPECT_EQ(r.body, "moved") << signed_in;
  }
  EXPECT_TRUE(fake->requests("/elsewhere").empty());
}

TEST_F(ProxyTest, CallsToAHangingServiceLeaveTheLocalRoutesFree) {
  // Gives /ui/laws a file to send, since without one it could not answer 200.
  write_file(dir.path() / "law" / server::kDefaultServerId / "laws.json", "[]");
  // Ten minutes, far longer than the test needs, so no call finishes while the local routes are
  // tried.
  fake->script("*", "/ai/v1/limits", json{{"delay_ms", 600000}, {"json", json::object()}});
  fake->script("*", "/ai/v1/ask", json{{"delay_ms", 600000}, {"json", json::object()}});
  const std::string host = "Host: " + server->host() + "\r\n";
  // Owns the open connections until the test ends; they are written to but not read, so the loop
  // does not wait for answers.
  std::vector<std::unique_ptr<RawConnection>> calls;
  for (int i = 0; i < 150; ++i) {
    calls.push_back(std::make_unique<RawConnection>(server->port()));
    // Every third call is a question: 50 POST and 100 GET. Content-Length is 2 for the body "{}".
    ASSERT_TRUE(calls.back()->send(i % 3 == 0 ? "POST /v1/ask HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}"
                                              : "GET /v1/limits HTTP/1.1\r\n" + host + "\r\n"));
  }
  // Wait until every call is held open by the service.
  ASSERT_TRUE(eventually([&] { return fake->requests().size() >= 150; }));
  // The wait above accepts more than 150; the exact count shows that no call was sent twice.
  ASSERT_EQ(fake->requests().size(), 150u);
  for (const char* target : {"/ui/auth/info", "/ui/update", "/ui/laws"}) {
    const auto r = send_raw(server->port(), "GET " + std::string(target) + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 2);
    EXPECT_EQ(r.status, 200) << target;
  }
}

TEST_F(ProxyTest, OnlyThePostMethodsAndLimitsGetAreRouted) {
  EXPECT_EQ(get("/v1/ask").status, 405);
  EXPECT_EQ(post("/v1/limits").status, 405);
  // A wrong method is turned down by the program itself, without asking the service.
  EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace qz::testing
