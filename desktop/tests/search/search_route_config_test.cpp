// Two shared states over two law data folders: each searches with its own folder's configuration.
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/http/http_types.h"
#include "server/routes/search_routes.h"
#include "state/app_state.h"
#include "support/running_server.h"

namespace qz {
namespace {

// QZ_SEARCH_SAMPLE must name the sample law data folder; the test stops without it, since the path
// is needed to build the second state.
TEST(SearchRouteConfiguration, EachStateReadsItsOwnFolder) {
  const char* sample = std::getenv("QZ_SEARCH_SAMPLE");
  ASSERT_NE(sample, nullptr);
  testing::TempDir empty, app;
  ::testing::internal::CaptureStderr();
  const auto without = build_app_state(empty.path(), app.path() / "without", 0);  // no search.json
  ::testing::internal::GetCapturedStderr();
  const auto with = build_app_state(sample, app.path() / "with", 0);

  server::SearchRoutes routes;
  server::HttpRequest request;
  request.method = "GET";
  // The query is the UTF-8 text "кража", percent-encoded.
  request.target = "/ui/search?server=server_15_Lumora&q=%D0%BA%D1%80%D0%B0%D0%B6%D0%B0";
  const auto found = routes.search(*with, request);
  ASSERT_TRUE(found);
  EXPECT_NE(found->body, "[]");
  // The same routes object answers for both states, so a configuration remembered in the routes
  // from the first search would show up here as hits.
  const auto none = routes.search(*without, request);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->body, "[]");
}

}  // namespace
}  // namespace qz
