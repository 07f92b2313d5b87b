#pragma once
// The settings the run modes read from the environment.

#include <cstdlib>
#include <optional>
#include <string_view>

namespace qz {

// The variable's value; nothing when it is not set.
inline std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace qz
