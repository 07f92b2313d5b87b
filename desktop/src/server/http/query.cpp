/*
 * Turns the raw query of a request target into a sorted map of decoded keys and values.
 */
#include "server/http/query.h"

#include "common/utf8.h"

namespace qz::server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hexadecimal digits after it stays as it is.
std::string decode_component(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repaired only once all bytes are joined, since one character may span several escapes, as in
  // "%C3%A9".
  return utf8_lossy(bytes);
}

}  // namespace

QueryMap parse_query(std::string_view raw) {
  QueryMap map;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    // The text is split before it is decoded, so an escaped "%26" or "%3D" stays part of its key
    // or value.
    const std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" divides: "k=a=b" gives the key "k" and the value "a=b".
    const size_t eq = pair.find('=');
    std::string key = decode_component(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decode_component(pair.substr(eq + 1));
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return map;
}

}  // namespace qz::server
