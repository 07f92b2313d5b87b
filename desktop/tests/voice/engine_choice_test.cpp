/*
 * Checks two decisions about speech recognition: whether the CUDA or the CPU engine is chosen, and
 * whether the GPU has enough free memory. The first two tests are tables over plain functions, one
 * turning a reading into a verdict and one turning tool output into a reading. The fixture tests
 * then run the whole path, from a script's output to the verdict and the server it may unload.
 * Settings are edited and then handed over with apply_settings(), while driver_present_ needs no
 * such call, since the probe reads it when run.
 */
#include "voice/engine_choice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gpu_probe.h"
#include "voice/gpu_memory.h"
#include "voice/speech_server.h"
#include "gpu_fixture.h"

namespace qz::testing {
namespace {

TEST(GpuMemory, VerdictByThreshold) {
  // The least passing value is 1600 MiB without a running server and 300 with one; a missing
  // reading passes in both states.
  const struct {
    std::optional<std::uint32_t> free_mib;
    bool running, verdict;
  } cases[] = {{std::nullopt, false, true}, {std::nullopt, true, true}, {1599, false, false}, {1600, false, true},
               {299, true, false},          {300, true, true},          {0, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(voice::gpu_memory_verdict(c.free_mib, c.running), c.verdict)
        << (c.free_mib ? std::to_string(*c.free_mib) : "none") << " running=" << c.running;
  }
}

TEST(GpuMemory, ToolOutputReading) {
  // The first line must be a whole number once its blanks are trimmed, and it must fit 32 bits:
  // 4294967295 is read, one more is not. An empty first line is not skipped, so "\n512" gives
  // nothing.
  const struct {
    const char* output;
    std::optional<std::uint32_t> mib;
  } cases[] = {{"2048\n", 2048},     {"  512 \r\n8000\n", 512}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
               {"", std::nullopt},   {"\n512", std::nullopt},   {"-1", std::nullopt},        {"12 MiB", std::nullopt},
               {"[N/A]", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(platform::parse_free_memory(c.output), c.mib) << c.output;
}

class EngineChoiceTest : public GpuTest {};

TEST_F(EngineChoiceTest, ChoiceFromEnvironmentDriverFileAndPackage) {
  // With this package installed, an unknown word such as "CUDA" ends in true through the package,
  // not through the word.
  install_fake_package(true);
  const struct {
    const char* name;
    bool cpu_only, driver;
    std::optional<std::string> file;
    bool cuda;
  } cases[] = {
      {"no file: the installed CUDA package", false, true, std::nullopt, true},
      {"cuda with a line end", false, true, "cuda\n", true},
      {"cpu", false, true, " cpu ", false},
      {"capitals count as neither", false, true, "CUDA", true},
      {"the CPU engine only", true, true, "cuda", false},
      {"no driver", false, false, "cuda", false},
  };
  for (const auto& c : cases) {
    settings_.cpu_engine_only = c.cpu_only;
    apply_settings();
    driver_present_ = c.driver;
    // Without this, a row with no file would see the one left by the row before; removing a
    // missing file is no error.
    std::filesystem::remove(voice::engine_file());
    if (c.file) write_text(voice::engine_file(), *c.file);
    EXPECT_EQ(voice::voice_engine_is_cuda(input()), c.cuda) << c.name;
  }
}

TEST_F(EngineChoiceTest, CapitalsFallBackToAMissingCudaPackage) {
  write_text(voice::engine_file(), "CPU");
  EXPECT_FALSE(voice::voice_engine_is_cuda(input()));
}

TEST_F(EngineChoiceTest, TalkGoesOnWithTheCpuPackageWhenCudaIsChosen) {
  write_text(voice::engine_file(), "cuda");
  EXPECT_FALSE(voice::voice_engine_is_cuda(input())) << "a build without the CUDA engine never chooses it";
  pin_unreachable_package(true);
  EXPECT_TRUE(voice::voice_engine_is_cuda(input()));
  EXPECT_FALSE(voice::voice_package_ready_for_talk(input()));
  // The choice stays CUDA after this, so it is the CPU package that makes talk ready.
  install_fake_package(false);
  ASSERT_TRUE(voice::voice_engine_is_cuda(input()));
  EXPECT_TRUE(voice::voice_package_ready_for_talk(input()));
}

class GpuMemoryTest : public GpuTest {};

TEST_F(GpuMemoryTest, NoToolOrNoNumberMeansEnoughMemory) {
  settings_.gpu_memory_tool = root_ / "missing-tool";
  apply_settings();
  EXPECT_TRUE(voice::gpu_memory_ok(input()));
  settings_.gpu_memory_tool = root_ / "gpu-tool";
  apply_settings();
  set_gpu_reading("[N/A]");
  EXPECT_TRUE(voice::gpu_memory_ok(input()));
  // A low number fails, which shows that the passes above came from the missing reading.
  set_gpu_reading("1599");
  EXPECT_FALSE(voice::gpu_memory_ok(input()));
}

TEST_F(GpuMemoryTest, AToolThatHangsIsCutOffAndGivesNoReading) {
  settings_.gpu_tool_limit = std::chrono::milliseconds(200);
  apply_settings();
  set_gpu_reading("hang");
  EXPECT_TRUE(voice::gpu_memory_ok(input()));
  // The script notes its run before it sleeps, so one run proves that the tool was started and
  // then cut off.
  EXPECT_EQ(gpu_tool_runs(), 1u);
}

TEST_F(GpuMemoryTest, AVerdictIsReusedWithinItsAge) {
  // The fixture sets this age to zero so that other tests read afresh. Here the verdict for 100
  // must outlive the change to 9000, with one tool run in all.
  settings_.gpu_memory_reuse = std::chrono::seconds(20);
  apply_settings();
  set_gpu_reading("100");
  EXPECT_FALSE(voice::gpu_memory_ok(input()));
  set_gpu_reading("9000");
  EXPECT_FALSE(voice::gpu_memory_ok(input()));
  EXPECT_EQ(gpu_tool_runs(), 1u);
}

TEST_F(GpuMemoryTest, ARunningServerShortOfMemoryIsUnloadedUnlessARequestUsesIt) {
  install_fake_package(true);
  script_fake_server({});
  ASSERT_TRUE(voice::ensure_whisper_server(input(), true, {}));
  set_gpu_reading("300");
  EXPECT_TRUE(voice::gpu_memory_ok(input()));
  EXPECT_TRUE(voice::server_running(input(), true));

  set_gpu_reading("299");
  {
    // Held until the brace closes: the verdict is already false at 299, but the server must stay
    // while the claim lives.
    auto claim = voice::GpuRequestClaim::try_take(input());
    ASSERT_TRUE(claim);
    EXPECT_FALSE(voice::gpu_memory_ok(input()));
    EXPECT_TRUE(voice::server_running(input(), true));
  }
  {
    auto request = voice::begin_server_request(input(), true, {});
    ASSERT_TRUE(request);
    EXPECT_FALSE(voice::gpu_memory_ok(input()));
    EXPECT_TRUE(voice::server_running(input(), true));
  }
  // Claim and request are both gone, so the same reading now unloads the server. The single log
  // entry shows that the two checks before it unloaded nothing.
  EXPECT_FALSE(voice::gpu_memory_ok(input()));
  EXPECT_FALSE(voice::server_running(input(), true));
  const auto log = log_entries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "gpu low memory free=299MB: engine unloaded"), 1) << log.back();
}

}  // namespace
}  // namespace qz::testing
