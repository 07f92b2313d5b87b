// The hotkey poller's cost on a private X server: one pass with the default bindings (the
// keyboard query included, and the pass step alone), the time from a key press to its action
// while the thread sleeps, then the CPU that the "keys" thread spends idle over
// QZ_BENCH_IDLE_SECONDS (60 by default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/x_keyboard.h"
#include "host/x_session.h"
#include "keys/hotkey_pass.h"
#include "keys/hotkey_poller.h"
#include "keys/key_state.h"

namespace {

using namespace qz::keys;

class NoTargets final : public HotkeyTargets {
 public:
  void ensure_main_visible() override {}
  void collapse_action() override {}
  void toggle_memo_window() override {}
  void emit_keys_event(const std::string&, const std::string&, bool) override {}
  void emit_keys_refused(const std::string&, const std::string&, const std::string&) override {}
  void talk_press() override {}
  void talk_release() override {}
};

void BM_PassWithKeyboardQuery(benchmark::State& state) {
  LockedKeysState keys;
  set_bindings(keys, HotkeySettings{});
  std::string why;
  const auto keyboard = open_key_state(&why);
  if (!keyboard) return state.SkipWithError(why.c_str());
  KeyNameSet previous;
  for (auto _ : state) {
    auto held = keyboard->held(keys_to_query(keys, key_table()));
    run_pass(keys, previous, *held, [](HotkeyMessage) {});
    previous = std::move(*held);
  }
}
BENCHMARK(BM_PassWithKeyboardQuery);

void BM_PassStepAlone(benchmark::State& state) {
  LockedKeysState keys;
  set_bindings(keys, HotkeySettings{});
  const KeyNameSet idle;
  for (auto _ : state) {
    const auto chosen = keys_to_query(keys, key_table());
    benchmark::DoNotOptimize(chosen.data());
    run_pass(keys, idle, idle, [](HotkeyMessage) {});
  }
}
BENCHMARK(BM_PassStepAlone);

// Notes when the memo action arrives.
class MemoClock final : public HotkeyTargets {
 public:
  void ensure_main_visible() override {}
  void collapse_action() override {}
  void toggle_memo_window() override {
    std::lock_guard guard(lock_);
    arrived_ = std::chrono::steady_clock::now();
    ++count_;
    changed_.notify_all();
  }
  void emit_keys_event(const std::string&, const std::string&, bool) override {}
  void emit_keys_refused(const std::string&, const std::string&, const std::string&) override {}
  void talk_press() override {}
  void talk_release() override {}

  // When the memo action number `n` arrived; nothing within 5 s.
  std::optional<std::chrono::steady_clock::time_point> wait_for(int n) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::seconds(5), [&] { return count_ >= n; })) return std::nullopt;
    return arrived_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point arrived_;
  int count_ = 0;
};

// A one-key memo binding pressed while the thread sleeps for keys: from the press (sent through
// XTest) to the action.
void press_to_action(const std::string& display, int presses) {
  LockedKeysState keys;
  auto clock = std::make_shared<MemoClock>();
  std::jthread poller = start_hotkeys(keys, clock);
  set_bindings(keys, HotkeySettings{"", "", "f9"});
  qz::testing::XKeyboard keyboard(display);
  const unsigned f9 = keyboard.code("FK09");
  std::vector<double> ms;
  for (int n = 1; n <= presses; ++n) {
    // Time for the thread to see the release and fall asleep again.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto pressed = std::chrono::steady_clock::now();
    keyboard.press(f9);
    const auto acted = clock->wait_for(n);
    keyboard.release(f9);
    if (!acted) {
      std::printf("press %d: no action within 5 s\n", n);
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(*acted - pressed).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("press to action from sleep, %d presses: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
              presses, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Only the "keys" thread runs while the main thread sleeps, so the process's CPU time is its.
void idle_poller_cpu(int seconds) {
  LockedKeysState keys;
  const double before = cpu_seconds();
  {
    std::jthread poller = start_hotkeys(keys, std::make_shared<NoTargets>());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  const double used = cpu_seconds() - before;
  std::printf("keys thread idle for %d s: %.3f s CPU (%.3f%% of one core)\n", seconds, used, used * 100.0 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  qz::testing::XSession x(false);
  setenv("DISPLAY", x.display().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  press_to_action(x.display(), 100);
  const char* seconds = std::getenv("QZ_BENCH_IDLE_SECONDS");
  idle_poller_cpu(seconds ? std::atoi(seconds) : 60);
  return 0;
}
