// The process-wide voice and hotkey slots: a caller's copy outlives a replacement, null keeps
// what is installed, and readers racing with installers always get a whole, live object.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/shell_services.h"

namespace qz::host {
namespace {

// Notes its destruction and answers with its own name.
class NamedVoice final : public VoiceControl {
 public:
  NamedVoice(std::string name, std::atomic<int>* destroyed) : name_(std::move(name)), destroyed_(destroyed) {}
  ~NamedVoice() override { ++*destroyed_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::atomic<int>* destroyed_;
};

// The name of the installed voice services; "" for the defaults.
std::string installed_voice_name(const std::shared_ptr<VoiceControl>& voice) {
  const auto* named = dynamic_cast<const NamedVoice*>(voice.get());
  return named ? named->name() : "";
}

class NamedHotkeys final : public HotkeyServices {
 public:
  explicit NamedHotkeys(bool held) : held_(held) {}
  bool begin_capture(const std::string&) override { return held_; }

 private:
  bool held_;
};

TEST(ShellServicesTest, ACallersCopyOutlivesItsReplacementAndNullKeepsTheInstalledOne) {
  std::atomic<int> destroyed{0};
  set_voice_control(std::make_shared<NamedVoice>("first", &destroyed));
  auto held = voice_control();
  set_voice_control(std::make_shared<NamedVoice>("second", &destroyed));
  EXPECT_EQ(destroyed, 0) << "the replaced services died while a caller still held them";
  EXPECT_EQ(installed_voice_name(held), "first");
  held.reset();
  EXPECT_EQ(destroyed, 1);

  set_voice_control(nullptr);
  EXPECT_EQ(installed_voice_name(voice_control()), "second");

  set_hotkey_services(std::make_shared<NamedHotkeys>(true));
  set_hotkey_services(nullptr);
  EXPECT_TRUE(hotkey_services()->begin_capture("talk"));
}

TEST(ShellServicesTest, ReadersRacingWithInstallersAlwaysGetALiveObject) {
  std::atomic<int> destroyed{0};
  std::atomic<bool> stop{false};
  std::atomic<long> bad_reads{0};
  std::atomic<int> created{1};
  set_voice_control(std::make_shared<NamedVoice>("v0", &destroyed));
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; !stop; ++k) {
        set_voice_control(std::make_shared<NamedVoice>("v" + std::to_string(i), &destroyed));
        ++created;
        set_hotkey_services(std::make_shared<NamedHotkeys>(k % 2 == 0));
      }
    });
  }
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        const auto voice = voice_control();
        const auto name = installed_voice_name(voice);
        if (name != "v0" && name != "v1") ++bad_reads;
        hotkey_services()->begin_capture("talk");
      }
    });
  }
  for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
  stop = true;
  threads[0].join();
  threads[1].join();
  EXPECT_EQ(bad_reads, 0);
  set_voice_control(std::make_shared<VoiceControl>());
  EXPECT_EQ(installed_voice_name(voice_control()), "");
  EXPECT_EQ(destroyed, created) << "a replaced implementation was never released";
}

}  // namespace
}  // namespace qz::host
