/*
 * Replaces the bindings and moves the shared state into and out of capture mode. The functions
 * given a LockedKeysState hold its lock throughout; binding_of and spec_of take no lock and return
 * references into the caller's state.
 */
#include "keys/keys_state.h"

namespace qz::keys {

void set_bindings(LockedKeysState& state, const HotkeySettings& settings) {
  std::lock_guard guard(state.lock);
  state.value.bindings.talk = parse_hotkey_spec(settings.talk);
  state.value.bindings.collapse = parse_hotkey_spec(settings.collapse);
  state.value.bindings.memo = parse_hotkey_spec(settings.memo);
  state.value.specs = settings;
}

bool begin_capture(LockedKeysState& state, const std::string& kind) {
  std::lock_guard guard(state.lock);
  KeysState& s = state.value;
  s.capture.kind = kind;
  s.capture.pressed.clear();
  // Keys held from before the capture no longer count, so its end does not wait for them.
  s.down.clear();
  const bool talk_was_held = s.bindings.talk_held;
  s.bindings.talk_held = false;
  return talk_was_held;
}

std::optional<EndedCapture> end_capture(LockedKeysState& state) {
  std::lock_guard guard(state.lock);
  KeysState& s = state.value;
  if (!s.capture.kind) return std::nullopt;
  EndedCapture ended{std::move(*s.capture.kind), ""};
  // Moving the string out leaves the optional engaged; only this reset ends capture mode.
  s.capture.kind.reset();
  s.capture.pressed.clear();
  ended.kept = spec_of(s.specs, captured_action(ended.kind));
  return ended;
}

KeyNameSet& binding_of(HotkeyBindings& bindings, std::string_view action) {
  // Any other action falls to collapse, in line with captured_action.
  return action == "talk" ? bindings.talk : action == "memo" ? bindings.memo : bindings.collapse;
}

std::string& spec_of(HotkeySettings& specs, std::string_view action) {
  return action == "talk" ? specs.talk : action == "memo" ? specs.memo : specs.collapse;
}

}  // namespace qz::keys
