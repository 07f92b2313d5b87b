#pragma once
// The hotkey state under the keys lock: capture mode, the keys seen down and the bindings.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/hotkey_settings.h"
#include "keys/hotkey_spec.h"

namespace qz::keys {

struct HotkeyCapture {
  std::optional<std::string> kind;  // none: normal mode
  std::vector<std::string> pressed;  // first-press order, each name once
};

struct HotkeyBindings {
  KeyNameSet talk, collapse, memo;
  // Set when the action fired and its combination has not been broken since.
  bool talk_held = false, collapse_held = false, memo_held = false;
};

struct KeysState {
  HotkeyCapture capture;
  KeyNameSet down;
  HotkeyBindings bindings;
  HotkeySettings specs;  // what the bindings were made from
};

// Owned by what runs the poller, which shares it with the capture command. A lock holder that
// panicked leaves the state as it was; nobody treats it as broken.
struct LockedKeysState {
  std::mutex lock;
  KeysState value;
};

// Replaces the three bindings by the parsed specs.
void set_bindings(LockedKeysState& state, const HotkeySettings& settings);

// Enters capture mode for `kind` (replacing an earlier capture), forgets the keys seen down and
// clears the talk held flag; answers whether that flag was set, so that the caller ends the
// running recording once the lock is released.
bool begin_capture(LockedKeysState& state, const std::string& kind);

struct EndedCapture {
  std::string kind;
  std::string kept;  // the spec the action keeps
};

// Leaves capture mode without touching the bindings; nothing when no capture runs.
std::optional<EndedCapture> end_capture(LockedKeysState& state);

// The binding and the spec of "talk", "collapse" or "memo".
KeyNameSet& binding_of(HotkeyBindings& bindings, std::string_view action);
std::string& spec_of(HotkeySettings& specs, std::string_view action);

}  // namespace qz::keys
