/*
 * Two byte-by-byte escapers share one %XX writer and differ in what they let through: a blank
 * becomes "+" in a form but "%20" in a path, and "/" becomes "%2F" only in a form.
 */
#include "net/form_encoding.h"

namespace qz::net {
namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The byte is unsigned, so both halves index 0 to 15: 0xC3 gives "%C3".
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string form_url_encode(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string url_path_escape(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

}  // namespace qz::net
