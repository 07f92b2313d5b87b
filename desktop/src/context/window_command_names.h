#pragma once
// The names of the window commands: the command grants admit these and the host handles them.

#include <array>
#include <string_view>

namespace qz::context {

inline constexpr std::array<std::string_view, 14> kWindowCommandNames = {
    "capture", "close", "expand", "hotkeys", "memo", "opacity", "open_url",
    "place", "resize_to", "restart_update", "ring", "shrink", "top", "zoom"};

}  // namespace qz::context
