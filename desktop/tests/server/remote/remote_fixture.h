#pragma once
// The test build of the program against the fake outside services: web service under /ai, site
// under /site, servers API under /api, wiki under /wiki; a movable cache clock; a private key
// folder for the session token.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_services.h"
#include "support/file_text.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace qz::testing {

using nlohmann::json;
using Env = std::vector<std::pair<std::string, std::string>>;

class RemoteRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake = new FakeServices(); }
  static void TearDownTestSuite() {
    delete fake;
    fake = nullptr;
  }
  void SetUp() override {
    fake->reset();
    advance_clock(std::chrono::seconds(0));
  }

  // (Re)starts the program; `env` is set after the defaults and may replace them.
  void start(const Env& env = {}) {
    server.reset();
    Env all = {
        {"QZ_REMOTE", fake->base() + "/ai"},
        {"QZ_SITE", fake->base() + "/site"},
        {"QZ_TEST_SERVERS_API", fake->base() + "/api"},
        {"QZ_TEST_WIKI_BASE", fake->base() + "/wiki"},
        {"QZ_TEST_CLOCK_FILE", (dir.path() / "clock").string()},
        {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
    };
    for (const auto& [name, value] : env) {
      std::erase_if(all, [&](const auto& entry) { return entry.first == name; });
      all.emplace_back(name, value);
    }
    server = std::make_unique<RunningServer>(ServerOptions{dir.path() / "law", dir.path() / "root", all, test_program_path(),
                                                           wrapper, stderr_fd});
  }

  // Moves the program's cache clock to `offset` after the real monotonic clock.
  void advance_clock(std::chrono::seconds offset) { write_file(dir.path() / "clock", std::to_string(offset.count())); }

  RawResponse get(const std::string& target) { return http_request(server->port(), "GET", target); }
  RawResponse post(const std::string& target, const std::string& body = {},
                   std::vector<std::string> headers = {"Content-Type: application/json"}) {
    return http_request(server->port(), "POST", target, headers, body);
  }

  std::filesystem::path app_data() const { return dir.path() / "root" / "data"; }

  static json body_json(const RawResponse& r) { return json::parse(r.body); }

  static inline FakeServices* fake = nullptr;
  TempDir dir;
  std::vector<std::string> wrapper;  // what starts the program (another user)
  int stderr_fd = kInheritStream;    // the program's standard error
  std::unique_ptr<RunningServer> server;
};

}  // namespace qz::testing
