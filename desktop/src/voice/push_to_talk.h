#pragma once
// Push to talk: the talk hotkey's press starts a recording, its release ends it half a second
// later, checks its length and hands it to recognition; the outcome goes to the pages as voice
// statuses. The recording's two slots in VoiceSession link the press and the release.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "voice/mic_capture.h"
#include "voice/recognition.h"

namespace qz::voice {

class VoiceInput;

// The press, on the hotkey thread: with no usable package and no session token it starts the
// package check and sends `wait`; otherwise it starts a capture on the thread "mic" (unless one
// runs) and waits for its start report. Blocks for that wait. Within the last release's tail it
// takes that recording back instead, and it goes on.
void talk_press(VoiceInput& voice, const RecognitionContext& context);

// The release: takes the running recording out of the slots into its tail and ends it on a thread
// of its own half a second later, unless a press within that half second has taken it back.
// Returns at once; does nothing when no recording runs.
void spawn_recording_finish(VoiceInput& voice, const RecognitionContext& context);

// Under the voice-session lock, drops whatever the slots hold; a running capture then ends.
void clear_recording_channels(VoiceInput& voice);

// The `wait` message: "Голос еще скачивается", then, when the remembered status is `loading`, its
// message in brackets without the leading "Скачиваю " and the trailing ", один раз" (the item and
// its progress), and ". Пока напишите вопрос".
std::string voice_wait_message(std::string_view remembered_status, std::string_view remembered_message);

// Thread bodies; a stop on `halt` ends their waits early.
void mic_thread_entry(VoiceInput& voice, StopReceiver stop, SamplesSender samples, StartSender start,
                      std::stop_token halt);
void engine_prepare_thread(VoiceInput& voice, std::shared_ptr<net::HttpClient> http, const std::stop_token& stop);
// Ends the recording half a second after `released`.
void recording_finish_thread(VoiceInput& voice, const std::stop_token& halt, RecognitionContext context,
                             std::uint64_t release, std::chrono::steady_clock::time_point released);

}  // namespace qz::voice
