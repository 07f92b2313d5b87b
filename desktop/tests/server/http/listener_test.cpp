// The HTTP library adapter with a router of test routes, in this process.
#include <gtest/gtest.h>

#include <thread>

#include "main/app_state.h"
#include "server/http/local_listener.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "support/raw_http.h"

namespace qz::server {
namespace {

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = LocalListener::bind(0);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    listener = std::move(*bound);
    auto state = std::make_shared<AppState>(AppStateOptions{
        .law_data_dir = "/nonexistent", .app_data_dir = "/nonexistent", .device_id = "0", .port = listener->port()});
    auto router = std::make_shared<Router>(state);
    router->route("POST", "/echo", [](AppState&, const HttpRequest& r) {
      return json_response(Json{{"body_size", r.body.size()}, {"target", r.target}});
    });
    router->route("GET", "/ui/laws", [](AppState&, const HttpRequest& r) {
      return json_response(Json{{"q", parse_query(r.query())["q"]}, {"text", std::string(4000, 'a')}});
    });
    router->fallback([](AppState&, const HttpRequest& r) { return json_response(Json{{"fallback", r.target}}); });
    thread = std::thread([this, router] { served = listener->serve(router).ok(); });
    // The first answered request shows the server is up.
    for (int i = 0; i < 200; ++i) {
      try {
        testing::http_request(listener->port(), "GET", "/");
        return;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  void TearDown() override {
    listener->stop();
    thread.join();
    EXPECT_TRUE(served);
  }

  std::unique_ptr<LocalListener> listener;
  std::thread thread;
  bool served = false;
};

TEST_F(ListenerTest, RoutesOnTheRawTarget) {
  const auto encoded = testing::http_request(listener->port(), "GET", "/ui/l%61ws?q=%D0%B9");
  EXPECT_EQ(encoded.body, R"({"fallback":"/ui/l%61ws?q=%D0%B9"})");
  const auto plain = testing::http_request(listener->port(), "GET", "/ui/laws?q=%D0%B9&q=x");
  EXPECT_EQ(Json::parse(plain.body)["q"], "x");
}

TEST_F(ListenerTest, BodyLimitIsTwoMebibytes) {
  const std::string limit(2 * 1024 * 1024, 'x');
  const auto fits = testing::http_request(listener->port(), "POST", "/echo", {}, limit);
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(Json::parse(fits.body)["body_size"], limit.size());

  const auto too_big = testing::http_request(listener->port(), "POST", "/echo", {}, limit + "x");
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.header("cache-control"), "no-store");
}

TEST_F(ListenerTest, FixedLengthBodiesWithoutCompressionAndHeadWithoutBody) {
  const auto get = testing::http_request(listener->port(), "GET", "/ui/laws", {"Accept-Encoding: gzip, br"});
  EXPECT_EQ(get.status, 200);
  EXPECT_FALSE(get.header("Content-Encoding").has_value());
  EXPECT_FALSE(get.header("Transfer-Encoding").has_value());
  EXPECT_EQ(get.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(get.header("Content-Type"), "application/json");

  const auto head = testing::http_request(listener->port(), "HEAD", "/ui/laws");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace qz::server
