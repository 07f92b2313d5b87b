#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::server {

inline constexpr const char* kDefaultServerId = "server_15_Lumora";

// The requested id when it is one of the known game-server ids (exact bytes), else the
// default id. A resolved id is safe as one component of a file path.
std::string resolve_server_id(const std::vector<std::string>& servers, std::optional<std::string_view> requested);

}  // namespace qz::server
