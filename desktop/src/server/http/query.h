#pragma once
#include <map>
#include <string>
#include <string_view>

namespace qz::server {

using QueryMap = std::map<std::string, std::string>;

// Decodes a query string as form data: "+" is a blank, percent escapes are decoded, invalid
// UTF-8 becomes U+FFFD, a key without "=" has the empty value, and the last repeated key counts.
QueryMap parse_query(std::string_view raw);

}  // namespace qz::server
