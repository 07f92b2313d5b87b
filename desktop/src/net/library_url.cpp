/*
 * Wraps the transfer library's URL parser. parse() hands the text to the library, reads the parts
 * back through part_of, and compares the library's host with the one written_host cuts from the
 * raw text. The handle stays in the object, so the transfer can use the very reading that was
 * checked.
 */
#include "net/library_url.h"

#include <curl/curl.h>

#include "common/ascii.h"

namespace qz::net {
namespace {

std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // A part the URL lacks comes back as an error code, so absence and failure both give nothing.
  // The library allocates the value, hence the copy before curl_free.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// The host as the text spells it: after the scheme and its slashes, up to the end of the
// authority, past any user info, without the port.
std::string written_host(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view rest = text.substr(colon + 1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed address is cut at its bracket, since its own colons are no port mark: "[::1]:80"
  // gives "[::1]".
  const auto end = rest.starts_with('[') ? rest.find(']') + 1 : rest.find(':');
  return ascii_lower(rest.substr(0, end));
}

}  // namespace

void LibraryUrl::Free::operator()(void* handle) const { curl_url_cleanup(static_cast<CURLU*>(handle)); }

LibraryUrl::LibraryUrl(LibraryUrl&&) noexcept = default;
LibraryUrl& LibraryUrl::operator=(LibraryUrl&&) noexcept = default;
LibraryUrl::~LibraryUrl() = default;

std::optional<LibraryUrl> LibraryUrl::parse(std::string_view text) {
  LibraryUrl url;
  // Owned before the first check, so every early return frees it.
  url.handle_.reset(curl_url());
  auto* handle = static_cast<CURLU*>(url.handle_.get());
  if (handle == nullptr || curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto scheme = part_of(handle, CURLUPART_SCHEME);
  const auto host = part_of(handle, CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  url.scheme_ = ascii_lower(*scheme);
  url.host_ = ascii_lower(*host);
  url.host_as_written_ = written_host(text) == url.host_;
  url.has_user_info_ = part_of(handle, CURLUPART_USER) || part_of(handle, CURLUPART_PASSWORD) ||
                       part_of(handle, CURLUPART_OPTIONS);
  return url;
}

}  // namespace qz::net
