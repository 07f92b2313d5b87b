#pragma once
// Which engine is the chosen one, decided afresh at every call (false: CPU, true: CUDA).

#include <filesystem>

namespace qz::voice {

// The file "engine" in the voice folder: "cuda" or "cpu", written by the engine switch.
std::filesystem::path engine_file();

// CPU when set_cpu_engine_only(true) was called or the CUDA driver is missing; else the engine
// file's word, trimmed and compared exactly; else whether the CUDA package is installed.
bool voice_engine_is_cuda();

// Whether the CPU engine is the only choice (QZ_VOICE_CPU); set at start. Any thread.
void set_cpu_engine_only(bool only);

// Whether the CUDA driver is installed.
bool cuda_driver_present();

// Whether a talk press or the microphone test can go on to a local recognition: the chosen
// engine's package or the CPU one (the fall-back) is installed.
bool voice_package_ready_for_talk();

}  // namespace qz::voice
