/*
 * Runs the polling loop on a thread of its own: pick the keys to query, look, let run_pass report
 * the changes, then keep the look for the next comparison. The bindings are set before the thread
 * starts, so its first look already has them. A failed open or look ends the loop for good.
 */
#include "keys/hotkey_poller.h"

#include <chrono>

#include "common/log_line.h"
#include "common/stoppable_thread.h"
#include "keys/hotkey_pass.h"
#include "keys/hotkey_settings.h"
#include "platform/thread_name.h"

namespace qz::keys {
namespace {

constexpr std::chrono::milliseconds kPollInterval{15};

void log_hotkeys(const std::string& text) { log_line("hotkeys: " + text); }

void poll(const std::stop_token& stop, LockedKeysState& state, HotkeyTargets& targets, const KeyStateOpener& open) {
  platform::set_current_thread_name("keys");
  std::string why;
  const std::unique_ptr<KeyState> keyboard = open(&why);
  if (!keyboard) return log_hotkeys("off, " + why);
  const std::vector<KeyEntry>& table = key_table();
  KeyNameSet previous;
  bool woken = false;
  while (woken ? !stop.stop_requested() : pause_unless_stopped(stop, kPollInterval)) {
    // The keys are chosen anew for every look, since a capture may have begun or a binding changed
    // meanwhile.
    std::optional<KeyNameSet> held = keyboard->held(keys_to_query(state, table));
    if (!held) return log_hotkeys("off, the display connection was lost");
    run_pass(state, previous, *held, [&targets](HotkeyMessage message) { dispatch_hotkey(std::move(message), targets); });
    previous = std::move(*held);
    // With none of the keys down nothing can change before a key moves: sleep until then, and
    // look at once when a key woke the thread.
    woken = previous.empty() && keyboard->wait_for_keys(stop);
  }
}

}  // namespace

std::jthread start_hotkeys(LockedKeysState& state, std::shared_ptr<HotkeyTargets> targets, KeyStateOpener open) {
  set_bindings(state, load_hotkey_settings());
  // state is captured by reference and must outlive the thread; targets is shared, so the closure
  // keeps it alive.
  return start_stoppable_thread("hotkeys: ", [&state, targets = std::move(targets), open = std::move(open)](
                                                 std::stop_token stop) { poll(stop, state, *targets, open); });
}

}  // namespace qz::keys
