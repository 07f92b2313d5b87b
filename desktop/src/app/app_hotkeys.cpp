/*
 * Connects the hotkey poller to the host and to voice input. The poller's thread calls
 * HostTargets, which posts window actions to the host, emits "keys" events and drives push to
 * talk. AppHotkeys owns the thread and the state it shares with the capture calls, so a capture
 * begun or ended there acts on the same state the poller uses.
 */
#include "app/app_hotkeys.h"

#include <thread>

#include "host/memo_window.h"
#include "host/placement.h"
#include "keys/hotkey_poller.h"

namespace qz {
namespace {

class HostTargets final : public keys::HotkeyTargets {
 public:
  HostTargets(host::Host& host, host::VoiceControl& voice) : host_(host), voice_(voice) {}
  void ensure_main_visible() override { host_.post([](host::Host& h) { host::ensure_main_visible(h); }); }
  void collapse_action() override { host_.post([](host::Host& h) { host::collapse_action(h); }); }
  void toggle_memo_window() override { host_.post([](host::Host& h) { host::toggle_memo_window(h); }); }
  void emit_keys_event(const std::string& kind, const std::string& spec, bool done) override {
    host_.emit("keys", Json::array({kind, spec, done}));
  }
  void emit_keys_refused(const std::string& kind, const std::string& kept, const std::string& taken_by) override {
    // Same event name as above, told apart by its fourth element; the third is fixed at true, in
    // the place of `done`.
    host_.emit("keys", Json::array({kind, kept, true, taken_by}));
  }
  void talk_press() override { voice_.talk_press(); }
  void talk_release() override { voice_.spawn_recording_finish(); }

 private:
  host::Host& host_;
  host::VoiceControl& voice_;
};

class AppHotkeys final : public host::HotkeyServices {
 public:
  explicit AppHotkeys(host::VoiceControl& voice) : voice_(voice) {}
  void start_hotkeys(host::Host& host) override {
    // A repeated start does nothing. Assigning over a running jthread would stop and join it
    // first.
    if (!poller_.joinable()) {
      poller_ = keys::start_hotkeys(state_, std::make_shared<HostTargets>(host, voice_));
    }
  }
  bool begin_capture(const std::string& kind) override { return keys::begin_capture(state_, kind); }
  std::optional<std::pair<std::string, std::string>> end_capture() override {
    auto ended = keys::end_capture(state_);
    if (!ended) return std::nullopt;
    return std::pair{std::move(ended->kind), std::move(ended->kept)};
  }

 private:
  host::VoiceControl& voice_;
  // The poller's and the capture command's state; the poller ends before it goes.
  keys::LockedKeysState state_;
  // Must stay the last member: members are destroyed in reverse order, so the jthread's destructor
  // requests a stop and joins while state_ still exists.
  std::jthread poller_;
};

}  // namespace

std::unique_ptr<host::HotkeyServices> make_app_hotkeys(host::VoiceControl& voice) {
  return std::make_unique<AppHotkeys>(voice);
}

}  // namespace qz
