// The hotkey poller's cost on a private X server: one pass with the default bindings (the
// keyboard query included, and the pass step alone), then the CPU that the "keys" thread spends
// idle over QZ_BENCH_IDLE_SECONDS (60 by default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
  const char* seconds = std::getenv("QZ_BENCH_IDLE_SECONDS");
  idle_poller_cpu(seconds ? std::atoi(seconds) : 60);
  return 0;
}
