/*
 * Lets a window load only the local server's own pages, hands other http(s) addresses to the
 * external opener, and refuses whatever does not parse.
 */
#include "host/navigation.h"

#include "host/external_links.h"
#include "net/url_parts.h"

namespace qz::host {

bool navigation_filter(std::uint16_t port, std::string_view text, const ExternalLinks& links) {
  const auto url = net::parse_url(text);
  if (!url) return false;
  // A URL without a port has the scheme's default one.
  std::optional<std::uint16_t> url_port = url->port;
  if (!url_port && url->scheme == "http") url_port = 80;
  if (!url_port && url->scheme == "https") url_port = 443;
  if (url->host == "127.0.0.1" && url_port == port) {
    // Returns either way, so a local address with another path is refused without being opened
    // outside.
    return url->path.rfind("/ui", 0) == 0 || url->path.rfind("/desk", 0) == 0;
  }
  if (url->scheme == "http" || url->scheme == "https") {
    links.open(std::string(text));
  }
  return false;
}

}  // namespace qz::host
