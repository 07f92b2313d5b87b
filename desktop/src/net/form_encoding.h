#pragma once
// Query strings of outgoing calls.

#include <string>
#include <string_view>

namespace qz::net {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte becomes %XX.
std::string form_url_encode(std::string_view text);

}  // namespace qz::net
