// The program as shipped, except that black-box tests can move what the shipped build fixes:
//   QZ_TEST_SERVERS_API, QZ_TEST_WIKI_BASE  the game projects' service addresses
//   QZ_TEST_HTTP_TIMEOUT_MS                the outgoing client's default limit (180 s shipped)
//   QZ_TEST_CLOCK_FILE                     a file holding whole seconds added to the timed records'
//                                          clock (common/clock.h), read at every use so a test can
//                                          move time on
//   QZ_TEST_VOICE                          voice packages, audio host and waits (test_program_voice.h)
//   QZ_TEST_DEFAULT_PORT                   the port while QZ_PORT is not set (3031 shipped), so
//                                          that single-instance starts need no fixed port
// Every override of the test program is made here, in the settings or before the program starts.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "common/clock.h"
#include "state/port.h"
#include "platform/app_root.h"
#include "support/test_program_voice.h"

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void apply_overrides(qz::Settings& settings) {
  if (const auto base = env("QZ_TEST_SERVERS_API")) settings.endpoints.servers_api_base = *base;
  if (const auto base = env("QZ_TEST_WIKI_BASE")) settings.endpoints.wiki_base = *base;
  if (const auto ms = env("QZ_TEST_HTTP_TIMEOUT_MS")) settings.endpoints.default_http_timeout = std::chrono::milliseconds(std::stoll(*ms));
  if (const auto file = env("QZ_TEST_CLOCK_FILE")) {
    settings.clock = qz::Clock([path = *file] {
      long long seconds = 0;
      std::ifstream in(path);
      if (!(in >> seconds)) seconds = 0;
      return std::chrono::seconds(seconds);
    });
  }
  if (const auto port = env("QZ_TEST_DEFAULT_PORT")) settings.default_port = qz::parse_port(*port);
}

}  // namespace

int main(int argc, char** argv) {
  qz::Settings settings = qz::read_settings();
  // The test voice packages are installed under the application root, so it is set first.
  if (settings.app_root) qz::platform::set_app_root_dir(*settings.app_root);
  apply_overrides(settings);
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto config = env("QZ_TEST_VOICE")) {
    auto voice = qz::testing::read_test_voice_config(*config);
    return qz::app_main(args, settings, std::move(voice.settings), voice.prepare);
  }
  return qz::app_main(args, settings);
}
