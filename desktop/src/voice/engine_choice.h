#pragma once
// Which engine is the chosen one, decided afresh at every call (false: CPU, true: CUDA).

#include <filesystem>
#include <string_view>

#include "voice/file_check.h"

namespace qz::voice {

class VoiceInput;

// The file "engine" in the voice folder: "cuda" or "cpu", written by the engine switch.
std::filesystem::path engine_file();

// CPU when the settings make it the only choice, the build leaves the CUDA engine out or its driver
// is missing; else the engine file's word, trimmed and compared exactly; else whether the CUDA
// package is installed (its files looked at as `look` allows).
bool voice_engine_is_cuda(VoiceInput& voice, DigestLook look = DigestLook::hash);

// Whether the CUDA driver is installed.
bool cuda_driver_present(VoiceInput& voice);

// Whether a talk press or the microphone test can go on to a local recognition: the chosen
// engine's package or the CPU one (the fall-back) is installed.
bool voice_package_ready_for_talk(VoiceInput& voice);

// Whether this build can recognise speech on this computer at all: the chosen engine or the CPU
// one is built (engine_built). Without it only a signed-in player's recordings are recognised.
bool local_recognition_built(VoiceInput& voice);

// The answer to a recording that only local recognition could take in a build without it: the
// talk press's and the microphone test's.
inline constexpr std::string_view kNoLocalRecognitionWait =
    "В этой сборке нет распознавания речи на компьютере. Войдите, чтобы говорить, или напишите вопрос";
inline constexpr std::string_view kNoLocalRecognition =
    "в этой сборке нет распознавания речи на компьютере: войдите, чтобы говорить, или напишите вопрос";

}  // namespace qz::voice
