#pragma once
// The channels between a microphone capture and its owner: the stop, the recording and the
// start report.

#include <optional>
#include <string>
#include <utility>

#include "common/channel.h"
#include "voice/recording_encoder.h"

namespace qz::voice {

// Asks a capture to end; so does dropping its sender.
struct StopMessage {};

// The capture's one report on the start channel.
struct CaptureStart {
  std::optional<std::string> failure;  // why recording cannot start; nothing once it runs

  static CaptureStart Started() { return {}; }
  static CaptureStart Failed(std::string text) { return {std::move(text)}; }
  bool started() const { return !failure; }
};

using StopSender = Sender<StopMessage>;
using StopReceiver = Receiver<StopMessage>;
using SamplesSender = Sender<Recording>;
using SamplesReceiver = Receiver<Recording>;
using StartSender = Sender<CaptureStart>;
using StartReceiver = Receiver<CaptureStart>;

}  // namespace qz::voice
