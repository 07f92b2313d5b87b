/*
 * Holds the voice and hotkey implementations in two process-wide slots, each built on first use
 * and guarded by its own mutex. Getters hand out shared ownership, so an object fetched before a
 * replacement stays alive for its holder.
 */
#include "host/shell_services.h"

#include <mutex>

namespace qz::host {
namespace {

// One guarded slot that starts with the do-nothing default.
template <class Services>
class ServicesSlot {
 public:
  std::shared_ptr<Services> get() {
    std::lock_guard guard(lock_);
    return current_;
  }
  void set(std::shared_ptr<Services> services) {
    // Ignoring null keeps current_ non-null, so callers of get need no check.
    if (!services) return;
    std::lock_guard guard(lock_);
    // The old pointer leaves with the parameter, after the guard has unlocked, so no destructor
    // runs under lock_.
    current_.swap(services);
  }

 private:
  std::mutex lock_;
  std::shared_ptr<Services> current_ = std::make_shared<Services>();
};

ServicesSlot<VoiceControl>& voice_slot() {
  static ServicesSlot<VoiceControl> slot;
  return slot;
}

ServicesSlot<HotkeyServices>& hotkey_slot() {
  static ServicesSlot<HotkeyServices> slot;
  return slot;
}

}  // namespace

std::shared_ptr<VoiceControl> voice_control() { return voice_slot().get(); }
std::shared_ptr<HotkeyServices> hotkey_services() { return hotkey_slot().get(); }
void set_voice_control(std::shared_ptr<VoiceControl> services) { voice_slot().set(std::move(services)); }
void set_hotkey_services(std::shared_ptr<HotkeyServices> services) { hotkey_slot().set(std::move(services)); }

}  // namespace qz::host
