#pragma once
// What voice input takes from the build: the download items and hosts of the voice packages, the
// speech server's program name, the engine choice, the GPU checks, and the waits of the server
// processes, downloads and recognition. A VoiceInput is built from them; test programs build theirs
// from settings of their own.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/audio_host.h"

namespace qz::voice {

// One downloadable file.
struct DownloadItem {
  std::string url;     // primary address; its last "/"-separated segment is the file's name
  std::string sha256;  // 64 lower-case hexadecimal digits; empty when the build sets none
  std::uint32_t size_mb = 0;  // approximate, in 10^6 bytes: for progress and a missing length

  std::string file_name() const;
  // Set by the build: a file name and a digest. Any other item is never downloaded or used.
  bool usable() const;
};

enum class VoiceItem { cpu_build, cuda_build, cpu_model, cuda_model, silence_model };

struct VoiceSettings {
  std::array<DownloadItem, 5> items;  // indexed by VoiceItem
  // Tried after an item's primary address, each followed directly by the file name.
  std::array<std::string, 2> mirror_prefixes;
  // The code-hosting service and the product site, as http(s)://host, for the failure message.
  std::string code_host;
  std::string site_host;
  std::string server_program;  // the speech server's file name in a build
  // Set in the speech servers' environment (test programs script their stand-in with it).
  std::vector<std::pair<std::string, std::string>> server_environment;

  std::chrono::milliseconds read_timeout{std::chrono::seconds(1800)};  // until the head, and per read
  std::chrono::milliseconds retry_pause{std::chrono::seconds(60)};
  std::chrono::milliseconds start_timeout{std::chrono::seconds(90)};
  std::chrono::milliseconds ready_poll{250};
  std::chrono::milliseconds connect_timeout{200};
  std::chrono::milliseconds watchdog_period{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_limit{std::chrono::seconds(600)};
  std::chrono::milliseconds reaper_delay{std::chrono::seconds(8)};
  // The port for a new server; the system's free port when unset.
  std::function<Result<std::uint16_t>()> pick_port;
  // Whether the socket listening on a port of 127.0.0.1 is the process's, nothing when that
  // cannot be read now (a read of the system's socket tables, once per server start); the
  // platform's when unset.
  std::function<std::optional<bool>(std::uint16_t port, std::uint32_t pid)> listener_lookup;

  // Whether the CPU engine is the only choice (QZ_VOICE_CPU).
  bool cpu_engine_only = false;

  // The GPU checks: the driver probe (the platform's when unset), the driver's memory tool and
  // its time limit, and how long a memory verdict is reused.
  std::function<bool()> cuda_driver_probe;
  std::filesystem::path gpu_memory_tool = "nvidia-smi";
  std::chrono::milliseconds gpu_tool_limit{std::chrono::seconds(5)};
  std::chrono::milliseconds gpu_memory_reuse{std::chrono::seconds(20)};

  // Recognition: the web service's limit, the warm-up's limit, and the GPU's head start before
  // the CPU request joins (this plus 0.15 s per audio second).
  std::chrono::milliseconds cloud_timeout{std::chrono::seconds(5)};
  std::chrono::milliseconds warmup_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds gpu_head_start{1500};

  // Capture: the audio host (the platform's when unset), the longest recording, the wait for a
  // capture's start report and for its samples after the stop, and the microphone test's length.
  std::shared_ptr<platform::AudioHost> audio_host;
  std::chrono::milliseconds capture_limit{std::chrono::seconds(120)};
  std::chrono::milliseconds capture_start_wait{std::chrono::seconds(3)};
  std::chrono::milliseconds samples_wait{std::chrono::seconds(5)};
  std::chrono::milliseconds mic_test_length{std::chrono::seconds(4)};
  // How long a caller waits for the host's device list before it takes the last one.
  std::chrono::milliseconds device_query_limit{std::chrono::seconds(3)};

  // Told every voice status as it is emitted, on the emitting thread (test programs log them).
  std::function<void(std::string_view status, std::string_view message)> status_observer;
};

const DownloadItem& item(const VoiceSettings& settings, VoiceItem which);

VoiceSettings built_in_voice_settings();

}  // namespace qz::voice
