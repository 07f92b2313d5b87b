#pragma once
// The names of the virtual-key codes that hotkey specs use, and the table the poller watches.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz::keys {

// The key's name ("ctrl", "a", "f5", ";"), or nothing for a code without one. Both Windows keys
// are "cmd"; the digit row and the keypad share the digit names.
std::optional<std::string> key_name_for_vk(std::uint32_t code);

struct KeyEntry {
  std::uint32_t code = 0;
  std::string name;
};

// Every named code from 8 to 253, ascending; built once.
const std::vector<KeyEntry>& key_table();

}  // namespace qz::keys
