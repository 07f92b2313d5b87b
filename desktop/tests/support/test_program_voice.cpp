/*
 * Turns a JSON file into voice settings, and a function to run on the voice input once it is
 * built. The audio host is made in layers: a scripted or the system host, then optionally one that
 * logs streams, then optionally one whose listing hangs, each passing its other calls to the host
 * inside it. Fake packages are installed under app_root_dir(), so the application root must be set
 * before the configuration is read. The digests collected on the way wait in a shared cache until
 * the returned function moves them into the voice input.
 */
#include "support/test_program_voice.h"

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/app_root.h"
#include "support/fake_audio_host.h"
#include "support/fake_voice_package.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::testing {
namespace {

// An audio host that hands every call to another; the hosts below change one call each.
class ForwardingAudioHost : public platform::AudioHost {
 public:
  explicit ForwardingAudioHost(std::shared_ptr<platform::AudioHost> inner) : inner_(std::move(inner)) {}

 protected:
  Result<std::vector<std::shared_ptr<platform::CaptureDevice>>> capture_devices_impl() override {
    return inner_->capture_devices();
  }
  std::shared_ptr<platform::CaptureDevice> default_capture_device_impl() override {
    return inner_->default_capture_device();
  }
  Result<std::unique_ptr<platform::AudioStream>> open_input_stream_impl(const platform::CaptureDevice& device,
                                                                        const platform::StreamConfig& config,
                                                                        platform::BlockHandler on_block) override {
    return inner_->open_input_stream(device, config, std::move(on_block));
  }

  std::shared_ptr<platform::AudioHost> inner_;
};

// An audio host, noting each stream that starts in a file the test watches.
class LoggedAudioHost final : public ForwardingAudioHost {
 public:
  LoggedAudioHost(std::shared_ptr<platform::AudioHost> inner, std::filesystem::path log)
      : ForwardingAudioHost(std::move(inner)), log_(std::move(log)) {}

 protected:
  Result<std::unique_ptr<platform::AudioStream>> open_input_stream_impl(const platform::CaptureDevice& device,
                                                                        const platform::StreamConfig& config,
                                                                        platform::BlockHandler on_block) override {
    auto stream = inner_->open_input_stream(device, config, std::move(on_block));
    // A failed opening is passed on as it is, and nothing is logged.
    if (!stream) return stream;
    // A device whose name cannot be read is logged as an empty line.
    return std::unique_ptr<platform::AudioStream>(
        std::make_unique<LoggedStream>(std::move(*stream), log_, device.name().ok() ? *device.name() : ""));
  }

 private:
  class LoggedStream final : public platform::AudioStream {
   public:
    LoggedStream(std::unique_ptr<platform::AudioStream> inner, std::filesystem::path log, std::string device)
        : inner_(std::move(inner)), log_(std::move(log)), device_(std::move(device)) {}
    // A stream that is dropped without close() still closes the one it wraps.
    ~LoggedStream() override { inner_->close(); }

   protected:
    Status start_impl() override {
      Status started = inner_->start();
      // Only a successful start is noted. The file is opened for appending and closed again for
      // each line, so a watching test sees the line at once.
      if (started) std::ofstream(log_, std::ios::app) << device_ << "\n";
      return started;
    }
    void close_impl() override { inner_->close(); }

   private:
    std::unique_ptr<platform::AudioStream> inner_;
    std::filesystem::path log_;
    std::string device_;
  };

  std::filesystem::path log_;
};

// An audio host whose device listing never ends, as a stuck sound driver's.
class HungListingAudioHost final : public ForwardingAudioHost {
 public:
  using ForwardingAudioHost::ForwardingAudioHost;

 protected:
  Result<std::vector<std::shared_ptr<platform::CaptureDevice>>> capture_devices_impl() override {
    // The temporary promise lives to the end of this whole expression, so it is neither fulfilled
    // nor broken while wait() runs. If it were destroyed earlier, its destructor would make the
    // future ready and end the wait.
    std::promise<void>().get_future().wait();
    return inner_->capture_devices();
  }
};

std::shared_ptr<platform::AudioHost> scripted_audio_host(const nlohmann::json& config) {
  std::vector<FakeDevice> devices;
  for (const auto& mic : config.value("microphones", nlohmann::json::array())) {
    FakeDevice device;
    device.name = mic.at("name").get<std::string>();
    device.config.format = platform::SampleFormat::f32;
    // value() returns the type of its default, so the suffixes and casts on the defaults here set
    // the types that are read.
    device.config.sample_rate = mic.value("rate", 16000u);
    device.config.channels = mic.value("channels", static_cast<std::uint16_t>(1));
    // A hundredth of a second of sound: 160 frames at 16000, 480 at 48000.
    const std::size_t frames = mic.value("block_frames", static_cast<std::size_t>(device.config.sample_rate / 100));
    device.feed = {constant_block(frames, device.config.channels, mic.value("level", 0.25f))};
    devices.push_back(std::move(device));
  }
  std::optional<std::size_t> default_index;
  // A null, a negative number or a missing key leaves no default device.
  if (const auto it = config.find("default_microphone"); it != config.end() && it->is_number_unsigned()) {
    default_index = it->get<std::size_t>();
  }
  auto host = std::make_shared<FakeAudioHost>();
  host->set_devices(std::move(devices), default_index);
  return host;
}

std::shared_ptr<platform::AudioHost> test_audio_host(const nlohmann::json& config) {
  auto host = config.value("system_audio", false) ? platform::system_audio_host() : scripted_audio_host(config);
  if (config.contains("stream_log")) {
    host = std::make_shared<LoggedAudioHost>(host, config["stream_log"].get<std::string>());
  }
  // The hanging host goes outermost, so a listing stops there, while opened streams still pass
  // through the log inside it.
  if (config.value("listing_hangs", false)) host = std::make_shared<HungListingAudioHost>(host);
  return host;
}

}  // namespace

TestVoice read_test_voice_config(const std::filesystem::path& path) {
  std::ifstream in(path);
  // A file that is missing or is not valid JSON makes parse() throw. Wrong types and missing
  // required keys throw further down.
  const auto config = nlohmann::json::parse(in);
  voice::VoiceSettings settings = voice::built_in_voice_settings();
  // The built-in items are blanked before the fake packages are installed; done later, this would
  // wipe what the installation wrote to them.
  for (auto& item : settings.items) item = {};
  settings.reaper_delay = std::chrono::milliseconds(0);
  if (config.contains("cuda_driver_file")) {
    // The file is looked up at every call, so a test can make the driver appear or vanish while
    // the program runs. The other branch fixes the answer at start.
    settings.cuda_driver_probe = [file = config["cuda_driver_file"].get<std::string>()] {
      return std::filesystem::exists(file);
    };
  } else {
    settings.cuda_driver_probe = [driver = config.value("cuda_driver", false)] { return driver; };
  }
  // A path that does not exist keeps the result from depending on the GPU of the machine that runs
  // the tests.
  settings.gpu_memory_tool = "/nonexistent/nvidia-smi";
  if (config.contains("capture_start_wait_ms")) {
    settings.capture_start_wait = std::chrono::milliseconds(config["capture_start_wait_ms"].get<long>());
  }
  if (config.contains("retry_pause_ms")) {
    settings.retry_pause = std::chrono::milliseconds(config["retry_pause_ms"].get<long>());
  }
  if (config.contains("status_log") || config.contains("status_time_log")) {
    // An empty name means that this log was not asked for. A mutex cannot be copied, so it sits
    // behind a shared pointer and copies of the lambda use the same lock.
    settings.status_observer = [log = config.value("status_log", std::string()),
                                time_log = config.value("status_time_log", std::string()),
                                lock = std::make_shared<std::mutex>()](std::string_view status, std::string_view message) {
      // Taken before the lock, so that waiting for another writer does not shift the time. Lines
      // from several threads may therefore stand slightly out of time order.
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::lock_guard held(*lock);
      if (!log.empty()) std::ofstream(log, std::ios::app) << status << '\t' << message << '\n';
      if (!time_log.empty()) {
        // Without std::fixed, the default six digits would turn 1700000000123 into 1.7e+12.
        std::ofstream(time_log, std::ios::app)
            << status << '\t' << std::fixed << std::chrono::duration<double, std::milli>(now).count() << '\n';
      }
    };
  }
  if (config.contains("mic_test_length_ms")) {
    settings.mic_test_length = std::chrono::milliseconds(config["mic_test_length_ms"].get<long>());
  }
  // Shared because the prepare function uses it after this function has returned.
  auto unpacked = std::make_shared<voice::DigestCache>();
  for (const auto& engine : config.value("packages", nlohmann::json::array())) {
    // Any engine name other than "cuda" passes false here. The key fake_server is required only
    // when a package is listed.
    install_fake_voice_package(settings, platform::app_root_dir(), engine == "cuda",
                               config.at("fake_server").get<std::string>(), *unpacked);
  }
  settings.audio_host = test_audio_host(config);
  std::optional<std::pair<std::string, std::string>> remembered;
  if (const auto it = config.find("remembered_status"); it != config.end()) {
    // The entry must be an array of at least two strings; at() throws on a shorter one.
    remembered.emplace(it->at(0).get<std::string>(), it->at(1).get<std::string>());
  }
  // The program starts with the unpacked files' digests kept, as its own unpack leaves them.
  const auto prepare = [remembered, unpacked](voice::VoiceInput& input) {
    {
      voice::DigestCache& kept = input.state().digests;
      // Takes both locks together, which cannot deadlock whatever order other code takes them in.
      std::scoped_lock both(kept.lock, unpacked->lock);
      kept.files.merge(unpacked->files);
    }
    // Both cache locks are released by now, so this call is free to take them itself.
    if (remembered) voice::remember_voice_status(input, remembered->first, remembered->second);
  };
  return {.settings = std::move(settings), .prepare = prepare};
}

}  // namespace qz::testing
