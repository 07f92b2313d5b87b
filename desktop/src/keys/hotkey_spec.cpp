/*
 * Breaks a spec into clean names; the list keeps the written order and the set drops it, so
 * shift+ctrl and ctrl+shift compare equal.
 */
#include "keys/hotkey_spec.h"

#include <algorithm>
#include <iterator>

#include "common/unicode_text.h"

namespace qz::keys {

std::vector<std::string> hotkey_spec_names(std::string_view spec) {
  std::vector<std::string> names;
  KeyNameSet seen;
  std::size_t start = 0;
  // The <= also visits the part after a final plus. For plain ctrl, start becomes 5, past the size
  // of 4, and the loop ends.
  while (start <= spec.size()) {
    const std::size_t plus = std::min(spec.find('+', start), spec.size());
    std::string name = unicode_lower(trim_unicode_white_space(spec.substr(start, plus - start)));
    start = plus + 1;
    if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

KeyNameSet parse_hotkey_spec(std::string_view spec) {
  std::vector<std::string> names = hotkey_spec_names(spec);
  return KeyNameSet(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace qz::keys
