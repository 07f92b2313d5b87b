// Sign-in, session file and sign-out through the real program and the fake web service.
#include <sys/stat.h>

#include "remote_fixture.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

// Each test gets a program that is already running against the fake service. Calling start() again
// within a test restarts the program on the same folders, which is how the tests tell what lives
// in memory from what is kept on disk.
class AuthTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
  }
  // Asks the program for a sign-in code; the fake hands out `code`.
  void issue(const json& code) {
    fake->script("POST", "/ai/v1/auth/start", json{{"json", {{"code", code}, {"url", "tg://bot?start=x"}}}});
    // ASSERT leaves only this helper, not the test that called it, and it is allowed here because
    // the helper returns void.
    ASSERT_EQ(post("/ui/auth/start", "", {}).status, 200);
  }
  json info() { return body_json(get("/ui/auth/info")); }
  // A missing file is no error for remove, so this can be called whether or not a session exists.
  void remove_session_file() { std::filesystem::remove(app_data() / "session.json"); }
  // Sends a request through the proxy and returns what the fake received, so a test can see which
  // authorization header really left the program. The last entry is taken because earlier calls
  // stay in the log.
  json limits_request() {
    fake->script("GET", "/ai/v1/limits", json{{"json", json::object()}});
    get("/v1/limits");
    return fake->requests("/ai/v1/limits").back();
  }
};

// The start answer is passed on even with status 500, as long as it is JSON. Failures of the
// connection or of the format become 503 with one common prefix and a reason of their own.
TEST_F(AuthTest, StartPassesTheAnswerOnAndFailsAsNoConnection) {
  fake->script("POST", "/ai/v1/auth/start", json{{"status", 500}, {"json", {{"code", "c1"}, {"url", "tg://x"}}}});
  auto r = post("/ui/auth/start", "", {});
  EXPECT_EQ(r.status, 200) << "the status is not looked at";
  EXPECT_EQ(r.body, R"({"code":"c1","url":"tg://x"})");
  const auto seen = fake->requests("/ai/v1/auth/start");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["body"], "");
  // Sign-in requests carry neither a device header nor an authorization header.
  EXPECT_FALSE(seen[0]["headers"].contains("x-qz-device"));
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));

  // The player reads why in Russian, never the library's English.
  const std::pair<json, std::string> failures[] = {
      {json{{"body", "<html>"}}, "ответ не JSON"},
      {json{{"body", "{\"code\":\"" + std::string(3000, 'c') + "\"}"}, {"cut_after", 50}}, "соединение оборвалось"},
      {json{{"drop", true}}, "соединение оборвалось"},
  };
  for (const auto& [answer, why] : failures) {
    fake->script("POST", "/ai/v1/auth/start", answer);
    r = post("/ui/auth/start", "", {});
    EXPECT_EQ(r.status, 503) << answer;
    EXPECT_EQ(body_json(r)["detail"], "нет связи с сервером: " + why) << answer;
  }
  // Restarts the program with an address where nothing listens, so the connection itself fails
  // rather than the answer.
  start({{"QZ_REMOTE", "http://127.0.0.1:" + std::to_string(closed_port())}});
  r = post("/ui/auth/start", "", {});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(body_json(r)["detail"], "нет связи с сервером: сервер недоступен");
}

// The program remembers the codes it handed out and answers "pending" itself for any other. The
// request count at the fake is the real proof, since the page cannot tell that answer from a
// service that is still waiting.
TEST_F(AuthTest, PollReachesTheServiceOnlyWithACodeThisProcessIssuedInTheLastTenMinutes) {
  fake->script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "wait"}}}});
  // Never issued.
  auto r = get("/ui/auth/poll?code=guess");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"pending"})");
  EXPECT_TRUE(fake->requests("/ai/v1/auth/poll").empty());

  issue("код 1&2");
  r = get("/ui/auth/poll?code=%D0%BA%D0%BE%D0%B4+1%262&x=y");
  EXPECT_EQ(r.body, R"({"status":"wait"})");
  auto seen = fake->requests("/ai/v1/auth/poll");
  ASSERT_EQ(seen.size(), 1u);
  // The code is decoded and encoded afresh: the space becomes "+", the "&" inside it stays "%26"
  // and so cannot start a new parameter, and the page's extra x=y is dropped.
  EXPECT_EQ(seen[0]["target"], "/ai/v1/auth/poll?code=%D0%BA%D0%BE%D0%B4+1%262");
  EXPECT_FALSE(seen[0]["headers"].contains("x-qz-device"));

  issue(4711);  // a number is sent back by the page as its digits
  EXPECT_EQ(get("/ui/auth/poll?code=4711").body, R"({"status":"wait"})");
  EXPECT_EQ(fake->requests("/ai/v1/auth/poll").size(), 2u);

  // The ten minutes run out between these two steps: the first poll still raises the count to 3,
  // the second is answered locally and leaves it there.
  advance_clock(599s);
  EXPECT_EQ(get("/ui/auth/poll?code=4711").body, R"({"status":"wait"})");
  EXPECT_EQ(fake->requests("/ai/v1/auth/poll").size(), 3u);
  advance_clock(600s);
  EXPECT_EQ(get("/ui/auth/poll?code=4711").body, R"({"status":"pending"})");
  EXPECT_EQ(fake->requests("/ai/v1/auth/poll").size(), 3u);

  // A code from another run of the program is unknown to this one.
  issue("c-restart");
  // Issued codes live only in the memory of the process, so a restart forgets them.
  start();
  EXPECT_EQ(get("/ui/auth/poll?code=c-restart").body, R"({"status":"pending"})");
  EXPECT_EQ(fake->requests("/ai/v1/auth/poll").size(), 3u);
}

TEST_F(AuthTest, PollNeedsExactlyOneCode) {
  // A valid code is issued first, so the refusals come from the shape of the query and not from an
  // unknown code. A repeated code is refused even when both values are equal.
  issue("c");
  for (const char* target : {"/ui/auth/poll", "/ui/auth/poll?code=c&code=c", "/ui/auth/poll?x=c"}) {
    const auto r = get(target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, R"({"detail":"code"})") << target;
  }
  EXPECT_TRUE(fake->requests("/ai/v1/auth/poll").empty());
}

// The answer loses only its token; other fields, even unknown ones such as "extra", pass through.
// On disk the token is stored in a protected form that depends on the key file, so file and key
// must both survive a restart for the proxy to send the token again.
TEST_F(AuthTest, SuccessfulPollKeepsTheTokenProtectedAndNeverShowsIt) {
  const std::string token = "s3cr3t-token-value";
  issue("c");
  fake->script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "ok"}, {"token", token}, {"name", "Иван"}, {"extra", 1}}}});
  const auto r = get("/ui/auth/poll?code=c");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"extra":1,"name":"Иван","status":"ok"})");

  const auto file = app_data() / "session.json";
  const std::string stored = read_text(file);
  // The search covers the whole file, so the plain token must not turn up under any key.
  EXPECT_EQ(stored.find(token), std::string::npos) << stored;
  const auto session = json::parse(stored);
  EXPECT_EQ(session["name"], "Иван");
  ASSERT_TRUE(session["token"].is_string());
  EXPECT_EQ(stored, session.dump()) << "compact, keys sorted";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits only: owner may read and write, nobody else has access. The
  // key's folder adds the owner's execute bit, which is needed to enter it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto key = dir.path() / "config" / "zumbrix5" / "secret.key";
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(key.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(info()["name"], "Иван");
  EXPECT_EQ(info()["remote"], true);
  // The proxy sends the token as the service issued it, also after a restart.
  EXPECT_EQ(limits_request()["headers"]["authorization"], "Bearer " + token);
  start();
  // Works only if the restarted program reads the existing key; a newly made one could not recover
  // the stored token.
  EXPECT_EQ(limits_request()["headers"]["authorization"], "Bearer " + token);

  // A used code does not sign in again.
  fake->reset();
  // The fake is asked nothing, so this "pending" comes from the program: signing in has used the
  // code up.
  EXPECT_EQ(get("/ui/auth/poll?code=c").body, R"({"status":"pending"})");
  EXPECT_TRUE(fake->requests("/ai/v1/auth/poll").empty());
}

// The status is compared exactly, so "OK" and "ok " with a trailing space do not sign in. The
// token is removed in those cases too, and answers that are not objects pass through unchanged
// without creating a session.
TEST_F(AuthTest, OnlyAnExactOkSignsInAndTheTokenIsAlwaysRemoved) {
  struct Case {
    json answer;
    std::string reply;
    bool signed_in;
  } const cases[] = {
      {json{{"status", "OK"}, {"token", "t"}}, R"({"status":"OK"})", false},
      {json{{"status", "ok "}, {"token", "t"}, {"name", "n"}}, R"({"name":"n","status":"ok "})", false},
      {json{{"status", "denied"}, {"token", "t"}}, R"({"status":"denied"})", false},
      {json::array({"ok", "t"}), R"(["ok","t"])", false},
      {json("ok"), R"("ok")", false},
      {json{{"status", "ok"}, {"token", "t"}}, R"({"status":"ok"})", true},
  };
  for (const auto& c : cases) {
    // The file from an earlier row must be gone, or its presence would be taken for a sign-in by
    // this row.
    remove_session_file();
    issue("c");
    fake->script("GET", "/ai/v1/auth/poll", json{{"json", c.answer}});
    const auto r = get("/ui/auth/poll?code=c");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.reply) << c.answer;
    EXPECT_EQ(std::filesystem::exists(app_data() / "session.json"), c.signed_in) << c.answer;
  }
  // The last row signed in without a name, so info reports null although a session file exists.
  EXPECT_EQ(info(), (json{{"name", nullptr}, {"remote", true}}));
}

TEST_F(AuthTest, OkWithoutATokenShowsTheNameButSendsNoToken) {
  issue("c");
  fake->script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "ok"}, {"name", "Без токена"}}}});
  get("/ui/auth/poll?code=c");
  // The missing token is written as null, and the proxy then leaves the authorization header out
  // altogether.
  EXPECT_EQ(json::parse(read_text(app_data() / "session.json")), (json{{"name", "Без токена"}, {"token", nullptr}}));
  EXPECT_EQ(info()["name"], "Без токена");
  EXPECT_FALSE(limits_request()["headers"].contains("authorization"));
}

// Storing comes before answering: if the session cannot be written, the page gets 503 instead of
// an "ok" that would not last.
TEST_F(AuthTest, OkIsPassedOnOnlyWhenTheSessionWasStored) {
  issue("c");
  fake->script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "ok"}, {"token", "t"}, {"name", "n"}}}});
  // A directory at the file's path makes the write fail with EISDIR, which is error 21 on Linux.
  std::filesystem::create_directories(app_data() / "session.json");  // takes the file's place
  auto r = get("/ui/auth/poll?code=c");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"x({"detail":"Is a directory (os error 21)"})x");
  EXPECT_EQ(info()["name"], nullptr);

  // The code stays usable: the next round signs in.
  std::filesystem::remove(app_data() / "session.json");
  // The same code reaches the service again, so a code is used up only after the session has been
  // stored.
  r = get("/ui/auth/poll?code=c");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"name":"n","status":"ok"})");
  EXPECT_EQ(info()["name"], "n");
}

// A key file of the wrong size does not block sign-in: a new 32-byte key takes its place, and the
// token stored with it can be read back for the proxy.
TEST_F(AuthTest, ADamagedKeyFileIsReplacedAndSignInWorks) {
  const auto key = dir.path() / "config" / "zumbrix5" / "secret.key";
  write_file(key, "damaged");
  issue("c");
  fake->script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "ok"}, {"token", "tk"}, {"name", "n"}}}});
  EXPECT_EQ(get("/ui/auth/poll?code=c").body, R"({"name":"n","status":"ok"})");
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_EQ(limits_request()["headers"]["authorization"], "Bearer tk");
}

// One code is polled through three kinds of failure, which shows that a failed round does not use
// it up. Unlike the start route, which answers 503, polling hides the failure so that the page can
// simply ask again.
TEST_F(AuthTest, UnreachableOrBrokenPollIsPending) {
  issue("c");
  for (const json& answer : {json{{"body", "<html>"}}, json{{"drop", true}}, json{{"status", 502}, {"body", ""}}}) {
    fake->script("GET", "/ai/v1/auth/poll", answer);
    const auto r = get("/ui/auth/poll?code=c");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status":"pending"})") << answer;
  }
  EXPECT_FALSE(std::filesystem::exists(app_data() / "session.json"));
}

TEST_F(AuthTest, InfoAndLogoutWithAndWithoutASession) {
  // Unparsable text, a JSON value that is not an object, and an object without a name all count as
  // having no name, not as an error.
  for (const char* broken : {"not json", "[1]", R"({"token":"t"})"}) {
    write_file(app_data() / "session.json", broken);
    EXPECT_EQ(info(), (json{{"name", nullptr}, {"remote", true}})) << broken;
  }
  write_file(app_data() / "session.json", R"({"name":{"first":"А"},"token":"t"})");
  // The name is handed on as whatever JSON it is, here an object; nothing turns it into a string.
  EXPECT_EQ(info()["name"], (json{{"first", "А"}}));
  EXPECT_EQ(post("/ui/auth/logout", "", {}).body, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(app_data() / "session.json"));
  // Signing out twice gives the same answer, so a missing session file is not a failure.
  EXPECT_EQ(post("/ui/auth/logout", "", {}).body, R"({"ok":true})");
  EXPECT_EQ(info()["name"], nullptr);
}

}  // namespace
}  // namespace qz::testing
