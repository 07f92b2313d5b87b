#pragma once
// Voice tests with the CUDA driver's presence chosen by the test and a stand-in for the driver's
// memory tool: a script that checks its arguments, counts its runs and prints a set reading.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "voice/engine_choice.h"
#include "voice/gpu_rest.h"
#include "voice_fixture.h"

namespace qz::testing {

// Whether the CUDA engine rests until about now + `rest`.
inline bool rest_ends_near(voice::VoiceInput& input, std::chrono::seconds rest) {
  const auto deadline = voice::gpu_check_deadline(input);
  if (!deadline) return false;
  const auto left = *deadline - std::chrono::steady_clock::now();
  return left <= rest && left > rest - std::chrono::seconds(30);
}

class GpuTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    settings_.cuda_driver_probe = [this] { return driver_present_; };
    settings_.gpu_memory_tool = root_ / "gpu-tool";
    settings_.gpu_memory_reuse = std::chrono::milliseconds(0);
    apply_settings();
    set_gpu_reading("");
  }

  // What the tool prints; "hang" makes it sleep far past any time limit.
  void set_gpu_reading(const std::string& output) {
    const std::string body = output == "hang" ? "exec sleep 600\n" : "printf '%s' '" + output + "'\n";
    const auto path = root_ / "gpu-tool";
    write_text(path,
               "#!/bin/sh\n"
               "[ \"$1\" = --query-gpu=memory.free ] && [ \"$2\" = --format=csv,noheader,nounits ] || exit 9\n"
               "echo run >> '" + (root_ / "gpu-tool-runs").string() + "'\n" + body);
    chmod(path.c_str(), 0755);
  }

  std::size_t gpu_tool_runs() const {
    const std::string runs = read_text(root_ / "gpu-tool-runs");
    return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  bool driver_present_ = true;
};

}  // namespace qz::testing
