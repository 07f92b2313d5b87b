#pragma once
// What voice input keeps between calls: the push-to-talk record, the speech servers, the digests
// of the package files, the device probes, the vocabulary and the flags that keep one job of a
// kind running. One VoiceInput holds it; read or change each part only under its own lock.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_host.h"
#include "platform/child_process.h"
#include "platform/file_info.h"
#include "platform/file_lock.h"
#include "voice/capture_channels.h"
#include "voice/vocabulary.h"

namespace qz::voice {

// A released recording during the half-second after its release, while the capture still records.
struct RecordingTail {
  StopSender stop;
  SamplesReceiver samples;
  std::uint64_t release = 0;  // which release it waits for
};

// The record of push to talk and of the remembered status, behind its lock.
struct VoiceSession {
  std::mutex lock;
  // The last status among loading, ready and error with its message; both empty at start.
  std::string last_status;
  std::string last_message;
  // The running push-to-talk recording's stop sender and samples receiver; empty when none runs.
  std::optional<StopSender> stop_tx;
  std::optional<SamplesReceiver> samples_rx;
  // The recording whose release tail runs; a press meanwhile puts it back into the slots above.
  std::optional<RecordingTail> tail;
  std::uint64_t releases = 0;
};

// One engine's speech server.
struct SpeechServerSlot {
  std::mutex lock;
  std::unique_ptr<platform::ChildProcess> child;
  std::uint16_t port = 0;
  std::atomic<int> in_flight{0};  // requests between begin_server_request and their end
};

struct SpeechServers {
  std::array<SpeechServerSlot, 2> slots;  // CPU, CUDA
  std::mutex last_use_lock;
  std::optional<std::chrono::steady_clock::time_point> last_use;

  SpeechServerSlot& slot(bool gpu) { return slots[gpu ? 1 : 0]; }
};

// The digests of the package files as last hashed, by path.
struct DigestCache {
  struct FileState {
    platform::FileStamp stamp;
    std::string sha256;
  };
  std::mutex lock;
  std::map<std::filesystem::path, FileState> files;
  std::set<std::filesystem::path> hashing;  // by a voice thread for a look at kept digests only
};

// What one probe learns of the audio host: the names and the default device's name.
struct MicProbe {
  std::vector<std::string> names;
  std::string default_name;
};

// The probes of the audio host: at most one runs; callers wait for the one that runs.
struct MicProbes {
  std::mutex lock;
  std::condition_variable finished;
  std::uint64_t started = 0;  // probes started so far
  std::uint64_t ended = 0;    // the number of the last one that came back
  bool running = false;
  MicProbe last;  // of the last probe that came back
};

// The vocabulary of the law data, loaded at the first use.
struct VocabularyOnce {
  std::once_flag once;
  std::optional<VoiceVocabulary> vocabulary;
};

// The lock file that tells other programs on this application root that this one owns its servers.
struct ServerOwnerLock {
  std::mutex lock;
  std::unique_ptr<platform::FileLock> held;
};

// One lock per file of the voice folder, held while it is checked, downloaded or unpacked.
struct PackageFileLocks {
  std::mutex lock;
  std::map<std::string, std::mutex> files;
};

// When the CUDA engine may be tried again, and whether a CUDA request runs.
struct GpuRest {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::atomic<bool> busy{false};
};

// The last verdict on the GPU's free memory and when it was taken.
struct GpuMemoryCache {
  struct Check {
    std::chrono::steady_clock::time_point at;
    bool verdict = true;
  };
  std::mutex lock;
  std::optional<Check> last;
};

struct VoiceState {
  VoiceSession session;
  SpeechServers servers;
  DigestCache digests;
  MicProbes mic_probes;
  VocabularyOnce vocabulary;
  ServerOwnerLock owner_lock;
  PackageFileLocks package_files;
  GpuRest gpu_rest;
  GpuMemoryCache gpu_memory;
  std::atomic<bool> package_downloading{false};
  std::atomic<bool> warmup_running{false};
  std::atomic<bool> engine_switching{false};
  std::atomic<bool> cloud_failed{false};  // the last recording sent to the web service got no text
};

}  // namespace qz::voice
