/*
 * Tests the microphone list against a host whose device listing can be held on a condition
 * variable. Each test installs the host with a short query limit, names some devices, holds the
 * listing and compares what voice::list_microphones returns meanwhile with the last probe that
 * came back. A held listing waits on a thread other than the test's own, so both tests call
 * release() before they end.
 */
#include "voice/mic_list.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "voice_fixture.h"

namespace qz::testing {
namespace {

// A host whose device listing can be made to hang, as one over a stopped sound server does.
class HangingHost final : public platform::AudioHost {
 public:
  class Device final : public platform::CaptureDevice {
   public:
    explicit Device(std::string name) : name_(std::move(name)) {}

   protected:
    Result<std::string> name_impl() const override { return name_; }
    Result<platform::StreamConfig> default_input_config_impl() const override { return platform::StreamConfig{}; }

   private:
    std::string name_;
  };

  void set_names(std::vector<std::string> names) {
    std::lock_guard held(lock_);
    names_ = std::move(names);
  }
  void hang() {
    std::lock_guard held(lock_);
    hanging_ = true;
  }
  void release() {
    {
      std::lock_guard held(lock_);
      hanging_ = false;
    }
    // Notified after the lock is dropped, so a woken listing need not wait for it.
    changed_.notify_all();
  }
  int listings() {
    std::lock_guard held(lock_);
    return listings_;
  }

 protected:
  Result<std::vector<std::shared_ptr<platform::CaptureDevice>>> capture_devices_impl() override {
    std::unique_lock held(lock_);
    // Counted before the wait, so a probe that is still hanging already shows in listings().
    ++listings_;
    // The wait gives up the lock, which lets set_names() and release() run meanwhile. The names
    // are read after it, so a held listing returns those set while it hung.
    changed_.wait(held, [&] { return !hanging_; });
    std::vector<std::shared_ptr<platform::CaptureDevice>> devices;
    for (const auto& name : names_) devices.push_back(std::make_shared<Device>(name));
    return devices;
  }
  std::shared_ptr<platform::CaptureDevice> default_capture_device_impl() override {
    std::lock_guard held(lock_);
    // The first name is the default device. This lookup does not wait on hanging_.
    return names_.empty() ? nullptr : std::make_shared<Device>(names_.front());
  }
  Result<std::unique_ptr<platform::AudioStream>> open_input_stream_impl(const platform::CaptureDevice&,
                                                                        const platform::StreamConfig&,
                                                                        platform::BlockHandler) override {
    return Error{"no streams here"};
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  bool hanging_ = false;
  int listings_ = 0;
};

using MicListTest = VoiceTest;

TEST_F(MicListTest, AProbeThatDoesNotComeBackGivesTheLastListAndStaysTheOnlyOne) {
  auto host = std::make_shared<HangingHost>();
  settings_.audio_host = host;
  settings_.device_query_limit = std::chrono::milliseconds(100);
  apply_settings();
  host->set_names({"Встроенный", "USB"});
  EXPECT_EQ(voice::list_microphones(input()).names, (std::vector<std::string>{"Встроенный", "USB"}));

  host->hang();
  // Changed while the probe hangs, so the old pair of names can only come from the earlier probe.
  host->set_names({"Новый"});
  for (int call = 0; call < 3; ++call) {
    const auto list = voice::list_microphones(input());
    EXPECT_EQ(list.names, (std::vector<std::string>{"Встроенный", "USB"}));
    EXPECT_EQ(list.default_name, "Встроенный");
  }
  EXPECT_EQ(host->listings(), 2) << "one probe hangs; the later calls wait for it instead of starting more";

  host->release();
  // The released probe finishes on its own thread, so the new name is polled for.
  EXPECT_TRUE(eventually([&] { return voice::list_microphones(input()).names == std::vector<std::string>{"Новый"}; }));
}

TEST_F(MicListTest, BeforeAnyProbeCameBackTheListIsEmpty) {
  auto host = std::make_shared<HangingHost>();
  settings_.audio_host = host;
  settings_.device_query_limit = std::chrono::milliseconds(50);
  apply_settings();
  host->set_names({"USB"});
  // Held before the first call, so there is no earlier list to fall back on.
  host->hang();
  const auto list = voice::list_microphones(input());
  EXPECT_TRUE(list.names.empty());
  EXPECT_EQ(list.default_name, "");
  host->release();
}

}  // namespace
}  // namespace qz::testing
