/*
 * Turns each hotkey message into calls on HotkeyTargets, one overload per kind of message. Only a
 * finished capture also writes to the settings; progress and refusal are just announced.
 */
#include "keys/hotkey_actions.h"

#include "keys/hotkey_settings.h"
#include "keys/settings_rewrite.h"

namespace qz::keys {
namespace {

struct Dispatch {
  HotkeyTargets& targets;

  void operator()(std::monostate) const {}
  void operator()(const TalkMessage& talk) const {
    if (!talk.pressed) return targets.talk_release();
    // Comes before the press, which may wait for the microphone, so the window need not wait with
    // it.
    targets.ensure_main_visible();
    targets.talk_press();
  }
  void operator()(const CollapseMessage&) const { targets.collapse_action(); }
  void operator()(const MemoMessage&) const { targets.toggle_memo_window(); }
  void operator()(const CaptureProgress& progress) const {
    targets.emit_keys_event(progress.kind, progress.spec, false);
  }
  void operator()(const CaptureDone& done) const {
    // The binding is already in force; a failed write leaves the file's old spec for the next start.
    (void)save_hotkey_spec(captured_action(done.kind), done.spec);
    targets.emit_keys_event(done.kind, done.spec, true);
  }
  void operator()(const CaptureRefused& refused) const {
    targets.emit_keys_refused(refused.kind, refused.kept, refused.taken_by);
  }
};

}  // namespace

// std::visit needs an overload for every alternative, so a new message type does not compile until
// Dispatch handles it.
void dispatch_hotkey(HotkeyMessage message, HotkeyTargets& targets) { std::visit(Dispatch{targets}, message); }

}  // namespace qz::keys
