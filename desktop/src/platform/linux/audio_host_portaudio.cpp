// The Linux audio host over PortAudio (its ALSA host API, which also reaches a sound server
// through ALSA's plugins). PortAudio learns the devices when it is initialised, so asking for the
// devices initialises it afresh, but only while no stream is open and at most once a second (a
// listing and the default device's look-up one after the other probe the devices once; each
// probe opens every ALSA device); a device listed before that is found again by its name.

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_host.h"
#include "platform/thread_name.h"

namespace qz::platform {
namespace {

// alsa-lib prints its complaints (missing plugins, busy cards) to standard error by default, and
// so does the JACK client library that PortAudio may bring when no JACK server runs.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack_message(const char*) {}

void quiet_library_chatter() {
  snd_lib_error_set_handler(quiet_alsa_errors);
  using JackMessageSetter = void (*)(void (*)(const char*));
  for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<JackMessageSetter>(dlsym(RTLD_DEFAULT, setter))) set(quiet_jack_message);
  }
}

constexpr auto kRefreshAfter = std::chrono::seconds(1);

// A thread takes the name of the thread that starts it. The library and the sound server's client
// start threads inside its calls (device probes, the stream thread), which would take the
// caller's name ("mic", "keys"); while the caller is in such a call it goes by theirs.
class NameForLibraryThreads {
 public:
  explicit NameForLibraryThreads(const char* name)
      : restore_(pthread_getname_np(pthread_self(), own_, sizeof own_) == 0) {
    set_current_thread_name(name);
  }
  ~NameForLibraryThreads() {
    if (restore_) set_current_thread_name(own_);
  }
  NameForLibraryThreads(const NameForLibraryThreads&) = delete;
  NameForLibraryThreads& operator=(const NameForLibraryThreads&) = delete;

 private:
  char own_[16] = {};
  bool restore_;
};

struct DeviceKey {
  unsigned generation = 0;
  PaDeviceIndex index = paNoDevice;
  std::string name;
  std::string host_api;
};

std::string host_api_name(const PaDeviceInfo& info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info.hostApi);
  return api && api->name ? api->name : "";
}

Error host_error(PaError code) {
  if (code == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info && info->errorText && *info->errorText) return audio_error(AudioFailure::backend, info->errorText);
  }
  return audio_error(AudioFailure::backend, Pa_GetErrorText(code));
}

Error open_error(PaError code) {
  switch (code) {
    case paInvalidDevice: return audio_error(AudioFailure::device_gone);
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported: return audio_error(AudioFailure::config_refused);
    case paBadIODeviceCombination:
    case paInvalidFlag:
    case paIncompatibleHostApiSpecificStreamInfo: return audio_error(AudioFailure::invalid_argument);
    default: return host_error(code);
  }
}

Error start_error(PaError code) {
  if (code == paInvalidDevice || code == paDeviceUnavailable) return audio_error(AudioFailure::device_gone_at_start);
  return host_error(code);
}

// The library state shared by the host, its devices and its streams; every library call but the
// stream callback happens under its lock.
struct PortAudioCore {
  std::mutex lock;
  bool initialised = false;
  unsigned generation = 0;
  unsigned open_streams = 0;
  std::chrono::steady_clock::time_point initialised_at;

  PortAudioCore() { quiet_library_chatter(); }

  // Initialises the library afresh unless a stream is open or it was initialised within the last
  // second; false when it is not usable.
  bool refresh_locked() {
    if (open_streams > 0 || (initialised && std::chrono::steady_clock::now() - initialised_at < kRefreshAfter))
      return initialised;
    const NameForLibraryThreads named("audio-lib");
    if (initialised) Pa_Terminate();
    initialised = Pa_Initialize() == paNoError;
    initialised_at = std::chrono::steady_clock::now();
    ++generation;
    return initialised;
  }

  // The device's index now: its own while the library was not initialised again since it was
  // listed, else the first capture device with its name and host API.
  std::optional<PaDeviceIndex> resolve_locked(const DeviceKey& key) {
    if (!initialised) return std::nullopt;
    if (key.generation == generation) return key.index;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
      if (info && info->name && info->maxInputChannels > 0 && key.name == info->name && key.host_api == host_api_name(*info))
        return index;
    }
    return std::nullopt;
  }

  DeviceKey key_locked(PaDeviceIndex index, const PaDeviceInfo& info) {
    return {generation, index, info.name ? info.name : "", host_api_name(info)};
  }
};

class PortAudioDevice : public CaptureDevice {
 public:
  PortAudioDevice(std::shared_ptr<PortAudioCore> core, DeviceKey key, bool name_readable)
      : core_(std::move(core)), key_(std::move(key)), name_readable_(name_readable) {}
  const DeviceKey& key() const { return key_; }

 protected:
  Result<std::string> name_impl() const override {
    if (!name_readable_) return Error{"the device has no name"};
    return key_.name;
  }

  // 32-bit float, at most two channels, at the device's default rate.
  Result<StreamConfig> default_input_config_impl() const override {
    std::lock_guard guard(core_->lock);
    const auto index = core_->resolve_locked(key_);
    const PaDeviceInfo* info = index ? Pa_GetDeviceInfo(*index) : nullptr;
    if (!info) return audio_error(AudioFailure::device_gone);
    if (info->maxInputChannels <= 0) return audio_error(AudioFailure::not_capture_device);
    if (!(info->defaultSampleRate >= 1 && info->defaultSampleRate <= 1e6)) return audio_error(AudioFailure::config_refused);
    return StreamConfig{.format = SampleFormat::f32,
                        .channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2)),
                        .sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate + 0.5)};
  }

 private:
  std::shared_ptr<PortAudioCore> core_;
  DeviceKey key_;
  bool name_readable_;
};

class PortAudioStream : public AudioStream {
 public:
  PortAudioStream(std::shared_ptr<PortAudioCore> core, BlockHandler on_block, std::uint16_t channels)
      : core_(std::move(core)), on_block_(std::move(on_block)), channels_(channels) {}
  ~PortAudioStream() override { close_impl(); }

  // Runs on PortAudio's stream thread.
  static int on_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self) {
    auto& stream = *static_cast<PortAudioStream*>(self);
    if (input) stream.on_block_(std::span(static_cast<const float*>(input), frames * stream.channels_));
    return paContinue;
  }

  PaStream** handle() { return &stream_; }

 protected:
  Status start_impl() override {
    std::lock_guard guard(core_->lock);
    if (!stream_) return audio_error(AudioFailure::device_gone_at_start);
    const NameForLibraryThreads named("audio-stream");
    const PaError code = Pa_StartStream(stream_);
    if (code != paNoError) return start_error(code);
    return ok_status();
  }

  void close_impl() override {
    std::lock_guard guard(core_->lock);
    if (!stream_) return;
    // Both return only after the stream thread has left the callback.
    if (Pa_IsStreamActive(stream_) == 1) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    --core_->open_streams;
  }

 private:
  std::shared_ptr<PortAudioCore> core_;
  BlockHandler on_block_;
  std::uint16_t channels_;
  PaStream* stream_ = nullptr;
};

class PortAudioHost : public AudioHost {
 public:
  PortAudioHost() : core_(std::make_shared<PortAudioCore>()) {}

 protected:
  Result<std::vector<std::shared_ptr<CaptureDevice>>> capture_devices_impl() override {
    std::lock_guard guard(core_->lock);
    if (!core_->refresh_locked()) return Error{"the audio library did not start"};
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
      if (!info || info->maxInputChannels <= 0) continue;
      devices.push_back(std::make_shared<PortAudioDevice>(core_, core_->key_locked(index, *info), info->name != nullptr));
    }
    return devices;
  }

  std::shared_ptr<CaptureDevice> default_capture_device_impl() override {
    std::lock_guard guard(core_->lock);
    if (!core_->refresh_locked()) return nullptr;
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (!info) return nullptr;
    return std::make_shared<PortAudioDevice>(core_, core_->key_locked(index, *info), info->name != nullptr);
  }

  Result<std::unique_ptr<AudioStream>> open_input_stream_impl(const CaptureDevice& device, const StreamConfig& config,
                                                              BlockHandler on_block) override {
    if (config.format != SampleFormat::f32) return audio_error(AudioFailure::config_refused);
    const auto& key = dynamic_cast<const PortAudioDevice&>(device).key();
    std::lock_guard guard(core_->lock);
    const auto index = core_->resolve_locked(key);
    const PaDeviceInfo* info = index ? Pa_GetDeviceInfo(*index) : nullptr;
    if (!info) return audio_error(AudioFailure::device_gone);
    if (info->maxInputChannels <= 0) return audio_error(AudioFailure::not_capture_device);

    PaStreamParameters input{};
    input.device = *index;
    input.channelCount = config.channels;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info->defaultLowInputLatency;
    auto stream = std::make_unique<PortAudioStream>(core_, std::move(on_block), config.channels);
    const NameForLibraryThreads named("audio-lib");
    const PaError code = Pa_OpenStream(stream->handle(), &input, nullptr, config.sample_rate,
                                       paFramesPerBufferUnspecified, paNoFlag, &PortAudioStream::on_input, stream.get());
    if (code != paNoError) {
      *stream->handle() = nullptr;
      return open_error(code);
    }
    ++core_->open_streams;
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

 private:
  std::shared_ptr<PortAudioCore> core_;
};

}  // namespace

std::shared_ptr<AudioHost> system_audio_host() {
  static const std::shared_ptr<AudioHost> host = std::make_shared<PortAudioHost>();
  return host;
}

}  // namespace qz::platform
