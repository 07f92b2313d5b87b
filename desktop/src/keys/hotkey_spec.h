#pragma once
// Hotkey specs ("ctrl+shift") and the key-name sets they stand for.

#include <set>
#include <string>
#include <string_view>

namespace qz::keys {

// Distinct lower-case key names in ascending byte order.
using KeyNameSet = std::set<std::string>;

// Splits at "+", trims Unicode white space, lower-cases and drops empty parts. Names no key has
// are kept (such a set can never be held).
KeyNameSet parse_hotkey_spec(std::string_view spec);

}  // namespace qz::keys
