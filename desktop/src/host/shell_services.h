#pragma once
// What the window code calls in voice input and the global hotkeys. The program hands its
// implementations to the window code; the defaults below do nothing (no hotkey thread, no voice
// threads, no speech servers to stop, no recording to finish).

#include <optional>
#include <string>

#include "host/host.h"

namespace qz::host {

class VoiceControl {
 public:
  virtual ~VoiceControl() = default;
  // Records the ready status and starts the voice threads; returns at once.
  virtual void start_voice_threads() {}
  // Terminates the running speech-server child processes without blocking.
  virtual void stop_voice_servers() {}
  // Sends the `voice` event again with the remembered loading/ready/error status as it is at this
  // moment; the replay itself is not remembered.
  virtual void replay_voice_status() {}
  // The talk hotkey's press: checks the voice package, starts a push-to-talk recording and waits
  // (up to 3 s) for the microphone's start report. Blocks the calling thread meanwhile.
  virtual void talk_press() {}
  // Ends a running push-to-talk recording and recognises it.
  virtual void spawn_recording_finish() {}
};

class HotkeyServices {
 public:
  virtual ~HotkeyServices() = default;
  // Loads the settings, sets up the bindings and starts the poller, whose actions and events go
  // to `host` (which outlives the poller); returns at once.
  virtual void start_hotkeys(Host& /*host*/) {}
  // Under the keys lock: enters capture mode for `kind` (emptying the pressed list and the held
  // set) and clears the talk binding's held flag; answers whether that flag was set.
  virtual bool begin_capture(const std::string& /*kind*/) { return false; }
  // Under the keys lock: leaves capture mode, the bindings as they are; answers the kind of the
  // capture that ran and the spec its action keeps, nothing when none ran.
  virtual std::optional<std::pair<std::string, std::string>> end_capture() { return std::nullopt; }
};

}  // namespace qz::host
