#include "keys/hotkey_spec.h"

#include "common/unicode_text.h"

namespace qz::keys {

KeyNameSet parse_hotkey_spec(std::string_view spec) {
  KeyNameSet names;
  std::size_t start = 0;
  while (start <= spec.size()) {
    const std::size_t plus = spec.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? spec.size() : plus;
    std::string name = unicode_lower(trim_unicode_white_space(spec.substr(start, end - start)));
    if (!name.empty()) names.insert(std::move(name));
    start = end + 1;
  }
  return names;
}

}  // namespace qz::keys
