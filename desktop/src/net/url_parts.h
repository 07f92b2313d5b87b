#pragma once
// The few parts of an absolute URL that the window code looks at, read as the page engine reads
// a URL it loads (backslashes as slashes in http(s), tabs and line breaks dropped, dot segments
// resolved, any scheme). The transfer library reads URLs by its own rules (library_url.h) and
// takes only a few schemes, so the two cannot be one reader: the window's grants and navigation
// rules must judge what the engine will load, the outgoing client what the library will send.
// The tests check that the library reads the local server's URLs in the common syntax alike or
// refuses them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::net {

struct UrlParts {
  std::string scheme;                 // lower case
  std::string host;                   // lower case; empty when the URL has no authority
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // http(s): "/" when the URL has none, dot segments resolved
  std::string query;                  // without "?"
  std::string fragment;               // without "#"
};

// Nothing for text that is not an absolute URL (or has a port above 65535).
std::optional<UrlParts> parse_url(std::string_view text);

// The URL with this path and without query and fragment; nothing when it does not parse.
std::optional<std::string> with_path(std::string_view url, std::string_view path);

}  // namespace qz::net
