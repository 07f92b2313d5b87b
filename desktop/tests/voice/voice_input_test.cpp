/*
 * Covers what belongs to one voice input alone: its remembered status, event sink, engine choice
 * and background jobs. The first test runs two inputs on one root and checks that a change to one
 * does not show in the other. The second ends an input while its job is still running.
 */
#include "voice/voice_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "common/stoppable_thread.h"
#include "voice/engine_choice.h"
#include "voice/voice_status.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using Pair = std::pair<std::string, std::string>;
using VoiceInputTest = VoiceTest;

// Two voice inputs in one process share nothing: not the remembered status, the sink or the
// engine choice.
TEST_F(VoiceInputTest, EachVoiceInputKeepsItsOwnStateSettingsAndSink) {
  pin_unreachable_package(true);
  settings_.cuda_driver_probe = [] { return true; };
  apply_settings();
  // Copied after the pins and the driver probe are set, so the two inputs differ in
  // cpu_engine_only and their sinks.
  voice::VoiceSettings other_settings = settings_;
  other_settings.cpu_engine_only = true;
  std::vector<std::string> other_events;
  voice::VoiceInput other(other_settings,
                          [&other_events](std::string_view event, const Json&) { other_events.emplace_back(event); });
  // Both inputs share this folder and so the same stored choice.
  write_text(voice_ / "engine", "cuda");

  voice::emit_voice_status(input(), "error", "x");
  EXPECT_EQ(voice::last_voice_status(input()), Pair("error", "x"));
  // An input that has emitted nothing remembers two empty strings.
  EXPECT_EQ(voice::last_voice_status(other), Pair("", ""));
  EXPECT_EQ(statuses(), (std::vector<Pair>{{"error", "x"}}));
  EXPECT_TRUE(other_events.empty());

  voice::emit_voice_status(other, "ready", "ctrl+alt");
  EXPECT_EQ(other_events, std::vector<std::string>{"voice"});
  EXPECT_EQ(statuses().size(), 1u);

  EXPECT_TRUE(voice::voice_engine_is_cuda(input()));
  EXPECT_FALSE(voice::voice_engine_is_cuda(other)) << "the CPU engine only, from its own settings";
}

// The end of a voice input waits for its jobs, which may still use its state after the stop.
TEST(VoiceInput, ItsEndWaitsForItsJobsBeforeTheirStateGoes) {
  auto input = std::make_unique<voice::VoiceInput>(voice::built_in_voice_settings());
  std::atomic<bool> waiting{false};
  std::atomic<bool> ended{false};
  // The job holds the input itself, not the unique_ptr: reset() nulls the pointer before it
  // destroys the object, so going through the pointer after the stop would dereference null.
  ASSERT_TRUE(input->services().start("waits", [&, &voice = *input](std::stop_token stop) {
    waiting = true;
    pause_unless_stopped(stop, std::chrono::hours(1));
    voice::remember_voice_status(voice, "ready", "after the stop");
    ended = voice::last_voice_status(voice).second == "after the stop";
  }));
  // Without this wait the end could come before the job had begun, and the test would show
  // nothing.
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  input.reset();
  // Read without waiting: reset() must not return before the job has stored the status and read it
  // back.
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace qz::testing
