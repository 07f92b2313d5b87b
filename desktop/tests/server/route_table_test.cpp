// Two route tables in one process, each over the state built from its own settings: what one
// keeps (sign-in codes, online counts) the other never sees, and each reads its own clock and its
// own service addresses.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "platform/app_root.h"
#include "server/route_table.h"
#include "voice/voice_input.h"
#include "support/fake_services.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

using nlohmann::json;

constexpr std::uint16_t kPort = 3031;

// A route table over the fake services, with the servers API under `api` and a clock of its own.
class Table {
 public:
  Table(const FakeServices& fake, const std::filesystem::path& dir, const std::string& api) {
    Settings settings;
    settings.remote_base = fake.base() + "/ai";
    settings.site_base = fake.base() + "/site";
    settings.endpoints.servers_api_base = fake.base() + api;
    settings.clock = Clock([offset = offset_] { return std::chrono::seconds(offset->load()); });
    router_ = server::build_router(build_app_state(dir / "law", dir / "data", kPort, settings),
                                   std::make_shared<voice::VoiceInput>(voice::built_in_voice_settings()));
  }

  void move_clock(std::chrono::seconds offset) { offset_->store(offset.count()); }

  std::string answer(const std::string& method, const std::string& target) const {
    server::HttpRequest request;
    request.method = method;
    request.target = target;
    request.headers = {{"Host", "127.0.0.1:" + std::to_string(kPort)}};
    const auto response = router_->handle(request);
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    return response.body;
  }

 private:
  std::shared_ptr<std::atomic<long long>> offset_ = std::make_shared<std::atomic<long long>>(0);
  std::shared_ptr<const server::Router> router_;
};

json servers(int players) { return json{{"json", {{"result", {{"servers", {{{"id", "s"}, {"players", players}}}}}}}}}; }

TEST(RouteTableTest, EachTableKeepsItsOwnCodesCountsAndClock) {
  TempDir dir;
  platform::set_app_root_dir(dir.path() / "root");
  FakeServices fake;
  Table first(fake, dir.path() / "first", "/api-first");
  Table second(fake, dir.path() / "second", "/api-second");

  // Each table asks its own servers API and keeps its own counts.
  fake.script("GET", "/api-first/meta/servers", servers(1));
  fake.script("GET", "/api-second/meta/servers", servers(2));
  EXPECT_EQ(first.answer("GET", "/ui/online"), R"({"s":1})");
  EXPECT_EQ(second.answer("GET", "/ui/online"), R"({"s":2})");
  EXPECT_EQ(fake.requests("/api-first/meta/servers").size(), 2u);
  EXPECT_EQ(fake.requests("/api-second/meta/servers").size(), 2u);

  fake.script("POST", "/ai/v1/auth/start", json{{"json", {{"code", "c1"}, {"url", "tg://bot?start=x"}}}});
  fake.script("GET", "/ai/v1/auth/poll", json{{"json", {{"status", "wait"}}}});
  first.answer("POST", "/ui/auth/start");
  EXPECT_EQ(first.answer("GET", "/ui/auth/poll?code=c1"), R"({"status":"wait"})");
  // Issued to the first table only: the second one does not ask the service.
  EXPECT_EQ(second.answer("GET", "/ui/auth/poll?code=c1"), R"({"status":"pending"})");
  EXPECT_EQ(fake.requests("/ai/v1/auth/poll").size(), 1u);
  // Ten minutes on the second table's clock leave the first table's code valid, and on its own
  // clock the code runs out.
  second.answer("POST", "/ui/auth/start");
  second.move_clock(std::chrono::seconds(600));
  EXPECT_EQ(first.answer("GET", "/ui/auth/poll?code=c1"), R"({"status":"wait"})");
  EXPECT_EQ(second.answer("GET", "/ui/auth/poll?code=c1"), R"({"status":"pending"})");
  EXPECT_EQ(fake.requests("/ai/v1/auth/poll").size(), 2u);
  platform::set_app_root_dir(std::nullopt);
}

}  // namespace
}  // namespace qz::testing
