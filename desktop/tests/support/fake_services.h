#pragma once
// Runs desktop/tests/fakes/fake_services.mjs as a child process for one test or suite: scriptable
// stand-ins for the outside services on 127.0.0.1, stopped by the destructor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace qz::testing {

class FakeServices {
 public:
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base() const;

  // Sets the answers for one method and path (see the control API at the top of the script):
  // `answers` is one answer object or an array of them, used in order, the last one repeating.
  void script(std::string_view method, std::string_view path, const nlohmann::json& answers);
  // The requests received so far, oldest first; only those with this path when one is given.
  nlohmann::json requests(std::optional<std::string_view> path = std::nullopt) const;
  // Forgets every script and recorded request.
  void reset();

 private:
  ChildProcess child_;
  int stdin_fd_ = -1;  // the child ends when this closes, also when the test process dies
  std::uint16_t port_ = 0;
};

// An answer (for FakeServices::script) whose body is exactly these bytes.
nlohmann::json bytes_answer(std::string_view bytes);

// An answer (for FakeServices::script) that is exactly these bytes on the connection, head
// included, which then closes.
nlohmann::json raw_answer(std::string_view bytes);

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
std::uint16_t closed_port();

}  // namespace qz::testing
