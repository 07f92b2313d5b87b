#pragma once
// Hotkey specs ("ctrl+shift") and the key-name sets they stand for.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qz::keys {

// Distinct lower-case key names in ascending byte order.
using KeyNameSet = std::set<std::string>;

// Splits at "+", trims Unicode white space, lower-cases and drops empty parts and repeats; the
// names in the order first written.
std::vector<std::string> hotkey_spec_names(std::string_view spec);

// The same names as a set. Names no key has are kept (such a set can never be held).
KeyNameSet parse_hotkey_spec(std::string_view spec);

}  // namespace qz::keys
