#pragma once
// The voice package of an engine (false: the CPU engine, true: the CUDA engine): its server build
// unpacked into whisper-cpu or whisper-cuda in the voice folder, its speech model and the shared
// silence model beside them.

#include <filesystem>
#include <stop_token>

#include "common/result.h"
#include "voice/file_check.h"

namespace qz::voice {

class VoiceInput;

struct VoicePackagePaths {
  std::filesystem::path server;
  std::filesystem::path speech_model;
  std::filesystem::path silence_model;
};

// Downloads and unpacks what is missing or damaged and returns the three paths, or the message
// for the player. Blocks; one installer at a time per file, across all threads. A stop cuts a
// download off.
Result<VoicePackagePaths> install_voice_package(VoiceInput& voice, bool gpu, const std::stop_token& stop);

// Whether the engine's server and both its models are present and are the files the build pins
// (each read once per voice input; later only their size and modification time are looked at).
bool voice_package_installed(VoiceInput& voice, bool gpu, DigestLook look = DigestLook::hash);

// Whether the build sets every item of the engine's package: its server build, its speech model
// and the silence model. An engine it leaves unset is never checked, downloaded or chosen.
bool engine_built(VoiceInput& voice, bool gpu);

// The engine's folder in the voice folder.
std::filesystem::path engine_dir(bool gpu);

}  // namespace qz::voice
