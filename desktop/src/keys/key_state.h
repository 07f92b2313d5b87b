#pragma once
// Which keys are down right now, asked of the window system; one backend per platform.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "keys/hotkey_spec.h"
#include "keys/key_names.h"

namespace qz::keys {

class KeyState {
 public:
  virtual ~KeyState() = default;
  // The names of the entries whose key is down, from one look at the keyboard; nothing once the
  // keyboard can no longer be read (the connection to the window system is gone).
  std::optional<KeyNameSet> held(const std::vector<KeyEntry>& entries) { return held_impl(entries); }
  // Returns when a key may have gone down or up since the last look, or a stop is asked; true
  // when a key woke it, so the caller looks at once. A backend that cannot tell returns false at
  // once, and its poller simply keeps its pace.
  bool wait_for_keys(const std::stop_token& stop) { return wait_for_keys_impl(stop); }

 protected:
  virtual std::optional<KeyNameSet> held_impl(const std::vector<KeyEntry>& entries) = 0;
  virtual bool wait_for_keys_impl(const std::stop_token&) { return false; }
};

// Makes the window-system library safe for a second connection on another thread; call on the
// main thread before the window toolkit starts.
void prepare_key_state_threads();

// The keyboard on a connection of the calling thread's own, used on that thread only; nothing,
// with the reason in `why`, when no keyboard can be read.
std::unique_ptr<KeyState> open_key_state(std::string* why);

}  // namespace qz::keys
