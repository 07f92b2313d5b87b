#pragma once
// A scripted audio host: devices with names, configurations and failures chosen by the test,
// streams that take blocks from the test thread or feed them by themselves at a steady pace,
// devices that disappear mid-recording and starts that hold until released.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_host.h"

namespace qz::testing {

using FakeBlock = std::variant<std::vector<float>, std::vector<std::int16_t>, std::vector<std::uint16_t>>;

struct FakeFailure {
  platform::AudioFailure failure = platform::AudioFailure::backend;
  std::string detail;
};

struct FakeDevice {
  std::string name;
  bool name_unreadable = false;
  platform::StreamConfig config;
  std::optional<FakeFailure> config_failure;
  std::optional<FakeFailure> open_failure;
  std::optional<FakeFailure> start_failure;
  // A raw device: while one of its streams is open another open fails with "Device unavailable".
  bool exclusive = false;
  // start() waits until release_starts(): a capture that never reports.
  bool start_holds = false;
  // Handed to each started stream by a thread of the stream's own, one every feed_period, in a
  // loop until the stream closes; empty: only deliver() brings blocks.
  std::vector<FakeBlock> feed;
  std::chrono::milliseconds feed_period{10};
};

class FakeAudioHost : public platform::AudioHost {
 public:
  FakeAudioHost();
  ~FakeAudioHost() override;

  // The devices in host order and which one is the default (none when unset).
  void set_devices(std::vector<FakeDevice> devices, std::optional<std::size_t> default_index = 0);
  // Whether listing the devices fails.
  void set_listing_fails(bool fails);

  // Hands the block to every started, open stream of the named device on the calling thread;
  // the number of streams that took it.
  std::size_t deliver(const std::string& device, const FakeBlock& block);
  // The device disappears: it leaves the list and the default, and its streams deliver nothing
  // more (they stay open until closed).
  void unplug(const std::string& device);
  // Lets every held start go on, now and later.
  void release_starts();

  // Waits until the named device has `count` started, open streams; false when `wait` passed.
  bool wait_for_started(const std::string& device, std::size_t count,
                        std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Waits until no stream is open; false when `wait` passed.
  bool wait_for_all_closed(std::chrono::milliseconds wait = std::chrono::seconds(10));
  std::size_t open_streams();
  // Every configuration a stream was opened with, in order.
  std::vector<platform::StreamConfig> opened_configs();

  struct State;

 protected:
  Result<std::vector<std::shared_ptr<platform::CaptureDevice>>> capture_devices_impl() override;
  std::shared_ptr<platform::CaptureDevice> default_capture_device_impl() override;
  Result<std::unique_ptr<platform::AudioStream>> open_input_stream_impl(const platform::CaptureDevice& device,
                                                                        const platform::StreamConfig& config,
                                                                        platform::BlockHandler on_block) override;

 private:
  std::shared_ptr<State> state_;
};

// A block of `frames` frames of `channels` channels, every sample `value`.
std::vector<float> constant_block(std::size_t frames, std::uint16_t channels, float value);

}  // namespace qz::testing
