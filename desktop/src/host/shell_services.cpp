#include "host/shell_services.h"

namespace qz::host {
namespace {
std::unique_ptr<VoiceServices>& voice_slot() {
  static std::unique_ptr<VoiceServices> slot = std::make_unique<VoiceServices>();
  return slot;
}
std::unique_ptr<HotkeyServices>& hotkey_slot() {
  static std::unique_ptr<HotkeyServices> slot = std::make_unique<HotkeyServices>();
  return slot;
}
}  // namespace

VoiceServices& voice_services() { return *voice_slot(); }
HotkeyServices& hotkey_services() { return *hotkey_slot(); }
void set_voice_services(std::unique_ptr<VoiceServices> services) {
  if (services) voice_slot() = std::move(services);
}
void set_hotkey_services(std::unique_ptr<HotkeyServices> services) {
  if (services) hotkey_slot() = std::move(services);
}

}  // namespace qz::host
