#pragma once
// What a hotkey or a finished capture sets off.

#include <string>

#include "keys/hotkey_message.h"

namespace qz::keys {

// The windows, the pages and the voice input as the hotkeys reach them; given at start.
class HotkeyTargets {
 public:
  virtual ~HotkeyTargets() = default;
  // Window actions, posted to the event-loop thread; they return at once.
  virtual void ensure_main_visible() = 0;
  virtual void collapse_action() = 0;
  virtual void toggle_memo_window() = 0;
  // The event `keys` with [kind, spec, done] to every page.
  virtual void emit_keys_event(const std::string& kind, const std::string& spec, bool done) = 0;
  // The event `keys` with [kind, kept, true, taken_by]: the capture ended on the combination of
  // the action `taken_by`, and `kind` keeps the spec `kept`.
  virtual void emit_keys_refused(const std::string& kind, const std::string& kept, const std::string& taken_by) = 0;
  // Push to talk: the press starts a recording (it may wait for the microphone), the release
  // hands it to recognition.
  virtual void talk_press() = 0;
  virtual void talk_release() = 0;
};

// Runs on the hotkey thread; never fails. A finished capture is saved to overlay_config.json
// and announced as done whether or not the file could be written.
void dispatch_hotkey(HotkeyMessage message, HotkeyTargets& targets);

}  // namespace qz::keys
