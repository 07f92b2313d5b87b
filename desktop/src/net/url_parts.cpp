/*
 * Splits an absolute URL by hand into scheme, host, port, path, query and fragment. parse_url
 * cleans the text, cuts off the scheme, then takes fragment and query from the end before it looks
 * at the authority, so their characters cannot disturb host or path. Schemes known to
 * default_port, and "file", get the looser browser treatment and have their path run through
 * without_dot_segments. with_path rebuilds a URL from the parsed parts.
 */
#include "net/url_parts.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/ascii.h"

namespace qz::net {
namespace {

// Has two uses in parse_url: a port equal to the default is dropped, and having a default at all
// makes a scheme special. Adding a scheme here therefore also changes how its slashes and dot
// segments are read.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool single_dot(std::string_view segment) { return segment == "." || ascii_lower(segment) == "%2e"; }

bool double_dot(std::string_view segment) {
  const std::string low = ascii_lower(segment);
  return low == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e";
}

// "." and ".." segments (also percent-encoded) resolved the way a browser does before it loads.
std::string without_dot_segments(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> kept;
  // Skips the leading slash, which a non-empty path must have.
  std::size_t start = 1;
  while (true) {
    const auto slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    const bool last = slash == std::string_view::npos;
    // A double dot drops the segment before it and stops at the root: "/a/../../b" gives "/b". As
    // the last segment it leaves an empty one behind, which keeps the trailing slash: "/a/b/.."
    // gives "/a/".
    if (double_dot(segment)) {
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();
    } else if (single_dot(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (const auto segment : kept) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are dropped and tabs and line breaks anywhere
  // removed, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // From here on the views point into `cleaned`, which must outlive them; the results are copied
  // into strings.
  text = cleaned;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  UrlParts url;
  url.scheme = ascii_lower(scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because a "?" after "#" belongs to it: "/p#a?b" has the fragment "a?b"
  // and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  const bool special = default_port(url.scheme).has_value() || url.scheme == "file";
  // Special schemes treat backslashes as slashes and may leave out the slashes.
  std::string normalized(rest);
  // Query and fragment are already cut off, so their backslashes stay as they are.
  if (special) std::replace(normalized.begin(), normalized.end(), '\\', '/');
  std::string_view body = normalized;
  // Other schemes need the two slashes: "mailto:a@b" gets no host and the path "a@b", while
  // "https:example.com/x" gets the host "example.com".
  const bool has_authority = special || body.substr(0, 2) == "//";
  if (has_authority) {
    while (!body.empty() && body.front() == '/') body.remove_prefix(1);
    const auto end = body.find('/');
    std::string_view authority = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host_text = authority;
    std::string_view port_text;
    // A bracketed address is split at its bracket, as a search for the last colon would land
    // inside "[::1]". Only a port may follow the bracket.
    if (!authority.empty() && authority.front() == '[') {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host_text = authority.substr(0, close + 1);
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        port_text = authority.substr(close + 2);
      }
    } else if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
      host_text = authority.substr(0, pc);
      port_text = authority.substr(pc + 1);
    }
    if (special && host_text.empty() && url.scheme != "file") return std::nullopt;
    url.host = ascii_lower(host_text);
    if (!port_text.empty()) {
      unsigned long value = 0;
      for (char c : port_text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the value cannot overflow however long the port text is.
        if (value > 65535) return std::nullopt;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url.scheme) != port) url.port = port;
    }
  }
  url.path = std::string(body);
  if (special) url.path = without_dot_segments(url.path);
  return url;
}

std::optional<std::string> with_path(std::string_view text, std::string_view path) {
  const auto url = parse_url(text);
  if (!url || url->host.empty()) return std::nullopt;
  std::string out = url->scheme + "://" + url->host;
  if (url->port) out += ":" + std::to_string(*url->port);
  out += path;
  return out;
}

}  // namespace qz::net
