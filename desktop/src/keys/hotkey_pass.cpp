/*
 * Turns the difference between two looks at the keyboard into presses and releases, applies each
 * to the shared keys state and hands the resulting message on. In normal mode a press can fire an
 * action and a release can break its combination. In capture mode presses only gather names, and
 * the release that leaves no key down tries to bind them. The lock covers one name at a time, so
 * the mode may change between two names.
 */
#include "keys/hotkey_pass.h"

#include <algorithm>

namespace qz::keys {
namespace {

bool all_down(const KeyNameSet& binding, const KeyNameSet& down) {
  // std::includes needs both ranges sorted alike, which the sets give. An empty binding counts as
  // down, hence the separate test in fires. Extra keys do not matter: ctrl, shift and a together
  // still satisfy ctrl+shift.
  return std::includes(down.begin(), down.end(), binding.begin(), binding.end());
}

// An action fires on a press when its set is not empty, all of it is down and it has not fired
// since its combination was last broken.
bool fires(const KeyNameSet& binding, bool& held, const KeyNameSet& down) {
  if (binding.empty() || held || !all_down(binding, down)) return false;
  held = true;
  return true;
}

std::string joined(const std::vector<std::string>& names) {
  std::string spec;
  for (const std::string& name : names) {
    if (!spec.empty()) spec += '+';
    spec += name;
  }
  return spec;
}

constexpr std::string_view kActions[] = {"talk", "collapse", "memo"};

// One combination, one action: a capture of another action's combination leaves the binding.
HotkeyMessage bind_captured(KeysState& state, CaptureDone done) {
  const std::string_view action = captured_action(done.kind);
  KeyNameSet wanted = parse_hotkey_spec(done.spec);
  for (const std::string_view other : kActions) {
    if (other != action && binding_of(state.bindings, other) == wanted) {
      // action may be a view into done.kind, so the old spec is copied out before kind is moved.
      std::string kept = spec_of(state.specs, action);
      return CaptureRefused{std::move(done.kind), std::move(kept), std::string(other)};
    }
  }
  binding_of(state.bindings, action) = std::move(wanted);
  spec_of(state.specs, action) = done.spec;
  return done;
}

}  // namespace

std::vector<KeyEntry> keys_to_query(LockedKeysState& state, const std::vector<KeyEntry>& table) {
  std::lock_guard guard(state.lock);
  const KeysState& s = state.value;
  if (s.capture.kind) return table;
  std::vector<KeyEntry> chosen;
  for (const KeyEntry& entry : table) {
    const HotkeyBindings& b = s.bindings;
    if (b.talk.count(entry.name) || b.collapse.count(entry.name) || b.memo.count(entry.name)) chosen.push_back(entry);
  }
  return chosen;
}

HotkeyMessage key_pressed(KeysState& state, const std::string& name) {
  state.down.insert(name);
  HotkeyCapture& capture = state.capture;
  if (capture.kind) {
    if (std::find(capture.pressed.begin(), capture.pressed.end(), name) == capture.pressed.end()) {
      capture.pressed.push_back(name);
    }
    return CaptureProgress{*capture.kind, joined(capture.pressed)};
  }
  HotkeyBindings& b = state.bindings;
  // One press gives at most one message, tried in this order. With talk on shift and collapse on
  // ctrl+shift, pressing ctrl and then shift gives collapse and leaves talk_held clear.
  if (fires(b.collapse, b.collapse_held, state.down)) return CollapseMessage{};
  if (fires(b.memo, b.memo_held, state.down)) return MemoMessage{};
  if (fires(b.talk, b.talk_held, state.down)) return TalkMessage{true};
  return std::monostate{};
}

HotkeyMessage key_released(KeysState& state, const std::string& name) {
  state.down.erase(name);
  HotkeyCapture& capture = state.capture;
  if (capture.kind) {
    // A key held since before the capture can come up while pressed is still empty, and that must
    // not end the capture. After ctrl and then k, releasing k leaves ctrl down; releasing ctrl as
    // well yields ctrl+k.
    if (!state.down.empty() || capture.pressed.empty()) return std::monostate{};
    CaptureDone done{std::move(*capture.kind), joined(capture.pressed)};
    capture.kind.reset();
    capture.pressed.clear();
    return bind_captured(state, std::move(done));
  }
  HotkeyBindings& b = state.bindings;
  if (!all_down(b.collapse, state.down)) b.collapse_held = false;
  if (!all_down(b.memo, state.down)) b.memo_held = false;
  // Talk lasts as long as its combination, so it alone reports the break, and only if it had
  // fired.
  if (b.talk_held && !all_down(b.talk, state.down)) {
    b.talk_held = false;
    return TalkMessage{false};
  }
  return std::monostate{};
}

void run_pass(LockedKeysState& state, const KeyNameSet& previous, const KeyNameSet& held,
              const std::function<void(HotkeyMessage)>& dispatch) {
  std::vector<std::string> pressed, released;
  std::set_difference(held.begin(), held.end(), previous.begin(), previous.end(), std::back_inserter(pressed));
  std::set_difference(previous.begin(), previous.end(), held.begin(), held.end(), std::back_inserter(released));
  // Presses go first: when {ctrl} becomes {shift}, shift arrives while ctrl still counts as down,
  // so a ctrl+shift binding fires and the release of ctrl then breaks it.
  for (const std::string& name : pressed) {
    HotkeyMessage message;
    {
      // std::mutex is not recursive, so this block ends before dispatch; a target calling
      // begin_capture would otherwise block on its own thread's lock.
      std::lock_guard guard(state.lock);
      message = key_pressed(state.value, name);
    }
    dispatch(std::move(message));
  }
  for (const std::string& name : released) {
    HotkeyMessage message;
    {
      std::lock_guard guard(state.lock);
      message = key_released(state.value, name);
    }
    dispatch(std::move(message));
  }
}

}  // namespace qz::keys
