#pragma once
// The X11 key state with a hook for tests.

#include <functional>
#include <memory>
#include <string>

#include "keys/key_state.h"

namespace qz::keys {

// As open_key_state; `after_look` runs on the calling thread right after each look at the
// keyboard, so that a test can move a key at that very moment.
std::unique_ptr<KeyState> open_x11_key_state(std::string* why, std::function<void()> after_look);

}  // namespace qz::keys
