/*
 * Drives the router in memory, without sockets: requests are built by hand and the answers
 * inspected directly. The fixture registers exact routes, one prefix route and a fallback, each
 * with a recognisable answer, so the body tells which one was chosen. Two entry points are
 * covered: answer_before_body, which may settle a request from its head alone, and handle, which
 * runs the handler. Both pass the Host guard first, so the port in the test state and the one in
 * the test requests must agree.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "state/app_state.h"
#include "server/http/responses.h"
#include "server/http/router.h"

namespace qz::server {
namespace {

// Both folders are paths that should not exist; these tests need only the port, which the guard
// compares with the Host header.
std::shared_ptr<AppState> test_state(std::uint16_t port) {
  return std::make_shared<AppState>(
      AppStateOptions{.law_data_dir = "/nonexistent", .app_data_dir = "/nonexistent", .device_id = "0", .port = port});
}

// The text is returned as a JSON string, so "laws" comes back with its quotes, as the tables
// expect.
Handler answer(std::string text) {
  return [text](AppState&, const HttpRequest&) { return json_response(Json(text)); };
}

// Adds a Host that the guard accepts for port 3031; a test of the guard has to replace the
// headers.
HttpRequest get(std::string method, std::string target) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = {{"Host", "127.0.0.1:3031"}};
  return r;
}

class RouterTest : public ::testing::Test {
 protected:
  // "/ui/" is registered both as an exact route and as a prefix: the exact one answers the bare
  // path, the prefix one whatever lies below it without a route of its own.
  RouterTest() : router(test_state(3031)) {
    router.route("GET", "/ui/laws", answer("laws"))
        .route("POST", "/ui/memo/save", answer("save"))
        .route("GET", "/ui/autostart", answer("get"))
        .route("POST", "/ui/autostart", answer("set"))
        .route("GET", "/ui/", answer("index"))
        .prefix_route("GET", "/ui/", answer("asset"))
        .route("GET", "/ui/boom", [](AppState&, const HttpRequest&) -> HttpResponse { throw std::runtime_error("boom"); })
        .fallback([](AppState&, const HttpRequest& r) -> Result<HttpResponse> {
          if (r.method == "GET") return redirect_response(307, "/ui/?host=qt");
          return not_found();
        });
  }
  Router router;
};

// Paths are matched as sent: case, a trailing slash and percent escapes all count. "/ui/l%61ws"
// would decode to "/ui/laws" but goes to the prefix route instead. The query is cut off before
// matching, and an exception in a handler becomes a 500 with its text as the detail.
TEST_F(RouterTest, RoutesByRawPath) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;
  } const cases[] = {
      {"GET", "/ui/laws", 200, R"("laws")"},
      {"GET", "/ui/laws?server=x&q=1", 200, R"("laws")"},
      {"HEAD", "/ui/laws", 200, R"("laws")"},
      {"GET", "/ui/l%61ws", 200, R"("asset")"},
      {"GET", "/ui/LAWS", 200, R"("asset")"},
      {"GET", "/ui/laws/", 200, R"("asset")"},
      {"GET", "/ui/", 200, R"("index")"},
      {"GET", "/ui/app.js", 200, R"("asset")"},
      {"POST", "/ui/autostart", 200, R"("set")"},
      {"GET", "/", 307, ""},
      {"GET", "/ui", 307, ""},
      {"POST", "/nowhere", 404, R"({"detail":"Not Found"})"},
      {"HEAD", "/nowhere", 404, R"({"detail":"Not Found"})"},
      {"DELETE", "/nowhere", 404, R"({"detail":"Not Found"})"},
      {"GET", "/ui/boom", 500, R"({"detail":"boom"})"},
  };
  for (const auto& c : cases) {
    const auto response = router.handle(get(c.method, c.target));
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    // For HEAD the router still returns the GET body, as the "/ui/laws" row shows; dropping it is
    // left to whoever sends the answer.
    EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(response.header("cache-control"), "no-store") << c.target;
  }
}

// An Error without a kind counts as internal and gives 500. Its message is escaped as JSON, so
// quotes in it cannot break the body.
TEST(RouterErrors, EachKindIsAnsweredWithItsStatusAndTheErrorBody) {
  struct Case {
    Error error;
    int status;
    std::string body;
  } const cases[] = {
      {not_found(), 404, R"({"detail":"Not Found"})"},
      {bad_request("code"), 400, R"({"detail":"code"})"},
      {forbidden("origin"), 403, R"({"detail":"origin"})"},
      {unavailable("нет сети"), 503, R"({"detail":"нет сети"})"},
      {Error{"big", ErrorKind::too_large}, 413, R"({"detail":"big"})"},
      {Error{"type", ErrorKind::unsupported_media_type}, 415, R"({"detail":"type"})"},
      {Error{R"(disk "full")"}, 500, R"({"detail":"disk \"full\""})"},
  };
  for (const auto& c : cases) {
    Router router(test_state(3031));
    // The error is copied into the handler, and each row has a fresh router, so no route from an
    // earlier row can answer.
    router.route("GET", "/ui/fail", [error = c.error](AppState&, const HttpRequest&) -> Result<HttpResponse> { return error; });
    const auto response = router.handle(get("GET", "/ui/fail"));
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("cache-control"), "no-store");
  }
}

// Allow joins the methods registered for the path and adds HEAD wherever there is GET:
// "/ui/autostart" has GET and POST, which gives "GET,HEAD,POST". Prefix routes count as well, as
// "/ui/app.js" shows.
TEST_F(RouterTest, MethodWithoutHandlerIsNotAllowed) {
  struct Case {
    const char* method;
    const char* target;
    const char* allow;
  } const cases[] = {
      {"GET", "/ui/memo/save", "POST"},
      {"POST", "/ui/laws", "GET,HEAD"},
      {"POST", "/ui/app.js", "GET,HEAD"},
      {"DELETE", "/ui/autostart", "GET,HEAD,POST"},
  };
  for (const auto& c : cases) {
    // The 405 is known before the body is read, so a caller need not take in an upload that will
    // be refused. handle must reach the same status on its own.
    const auto early = router.answer_before_body(get(c.method, c.target));
    ASSERT_TRUE(early.has_value()) << c.target;
    EXPECT_EQ(early->status, 405);
    EXPECT_EQ(early->header("Allow"), c.allow);
    EXPECT_EQ(early->body, "");
    EXPECT_EQ(early->header("cache-control"), "no-store");
    EXPECT_EQ(router.handle(get(c.method, c.target)).status, 405);
  }
}

TEST_F(RouterTest, GuardAnswersBeforeRoutingAndHandlersRunAfterTheBody) {
  auto foreign = get("GET", "/nowhere");
  // The path has no route, so a 307 here would show that routing ran before the guard.
  foreign.headers = {{"Host", "evil:3031"}};
  const auto refused = router.answer_before_body(foreign);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->header("cache-control"), "no-store");

  // An empty result means that the request has a handler and its body must be read first. The
  // fallback needs no body and answers at once.
  EXPECT_FALSE(router.answer_before_body(get("POST", "/ui/memo/save")).has_value());
  const auto fallback = router.answer_before_body(get("GET", "/x"));
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->status, 307);
}

}  // namespace
}  // namespace qz::server
