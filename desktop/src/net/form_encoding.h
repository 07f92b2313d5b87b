#pragma once
// Escaping of texts that go into outgoing URLs.

#include <string>
#include <string_view>

namespace qz::net {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte becomes %XX.
std::string form_url_encode(std::string_view text);

// For a URL path: unreserved characters and "/" stay, every other byte becomes %XX.
std::string url_path_escape(std::string_view text);

}  // namespace qz::net
