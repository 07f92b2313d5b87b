#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz {

inline constexpr std::uint16_t kDefaultPort = 3031;

// The local port from the value of QZ_PORT: an optional '+', then ASCII digits, at most
// 65535; anything else (absent included) gives `fallback`.
std::uint16_t parse_port(std::optional<std::string_view> value, std::uint16_t fallback = kDefaultPort);

}  // namespace qz
