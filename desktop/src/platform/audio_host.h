#pragma once
// Audio capture: the host's capture devices, their default input configuration and input
// streams that hand blocks of interleaved samples to a callback. One backend per platform; the
// rest of the program sees only this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace qz::platform {

enum class SampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// "I8", "I16", ..., "F64".
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
  SampleFormat format = SampleFormat::f32;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48000;  // frames per second
};

// Why a host refused to read a configuration, open or start a stream. Each maps onto one fixed
// text, whatever the backend.
enum class AudioFailure {
  device_gone,           // while reading the configuration or opening the stream
  not_capture_device,
  config_refused,
  invalid_argument,
  no_stream_id,
  backend,               // anything else; the detail is the host's description
  device_gone_at_start,  // when starting the stream
};

// The failure's text, as capture reports it to the player after its own prefix.
std::string audio_failure_text(AudioFailure failure, std::string_view detail = {});
inline Error audio_error(AudioFailure failure, std::string_view detail = {}) {
  return Error{audio_failure_text(failure, detail)};
}

// One block of interleaved samples in one of the three formats a stream can carry.
using SampleBlock = std::variant<std::span<const float>, std::span<const std::int16_t>, std::span<const std::uint16_t>>;
// Runs on the host's stream thread, one block at a time.
using BlockHandler = std::function<void(const SampleBlock& block)>;

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  Result<std::string> name() const { return name_impl(); }
  Result<StreamConfig> default_input_config() const { return default_input_config_impl(); }

 protected:
  virtual Result<std::string> name_impl() const = 0;
  virtual Result<StreamConfig> default_input_config_impl() const = 0;
};

class AudioStream {
 public:
  // Closes the stream as close() does.
  virtual ~AudioStream() = default;
  Status start() { return start_impl(); }
  // Stops and closes the stream; returns once the last block handler call has returned, so no
  // block arrives afterwards. Later calls do nothing.
  void close() { close_impl(); }

 protected:
  virtual Status start_impl() = 0;
  virtual void close_impl() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The capture devices in the host's order.
  Result<std::vector<std::shared_ptr<CaptureDevice>>> capture_devices() { return capture_devices_impl(); }
  // Nothing when the host has no default capture device.
  std::shared_ptr<CaptureDevice> default_capture_device() { return default_capture_device_impl(); }
  // An input stream of the configuration (a 32-bit float, signed or unsigned 16-bit format) at
  // the host's default buffer size; errors of the running stream only end its blocks.
  Result<std::unique_ptr<AudioStream>> open_input_stream(const CaptureDevice& device, const StreamConfig& config,
                                                         BlockHandler on_block) {
    return open_input_stream_impl(device, config, std::move(on_block));
  }

 protected:
  virtual Result<std::vector<std::shared_ptr<CaptureDevice>>> capture_devices_impl() = 0;
  virtual std::shared_ptr<CaptureDevice> default_capture_device_impl() = 0;
  virtual Result<std::unique_ptr<AudioStream>> open_input_stream_impl(const CaptureDevice& device,
                                                                      const StreamConfig& config,
                                                                      BlockHandler on_block) = 0;
};

// The platform's host, made on first use and kept for the process.
std::shared_ptr<AudioHost> system_audio_host();

}  // namespace qz::platform
