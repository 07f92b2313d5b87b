/*
 * Drives the voice status functions against one voice input and compares two views of it: the
 * remembered pair from last_voice_status and the list of sent pairs from statuses(). Emitting
 * sends every status but remembers only some, remembering alone sends nothing, and a replay sends
 * the remembered pair again. The last two tests cover the JSON form of a status and reading the
 * session token from data/session.json under the test root.
 */
#include "voice/voice_status.h"

#include <gtest/gtest.h>

#include "voice/session_token.h"
#include "voice_fixture.h"

namespace qz::testing {
namespace {

using Pair = std::pair<std::string, std::string>;
using VoiceStatusTest = VoiceTest;

TEST_F(VoiceStatusTest, OnlyLoadingReadyAndErrorAreRemembered) {
  voice::remember_voice_status(input(), "", "");
  const struct {
    const char* status;
    const char* message;
    // The pair expected after this step. The rows build on each other, so their order matters:
    // "rec" still expects the "ready" pair from the row before it.
    Pair remembered;
  } steps[] = {
      {"ready", "ctrl+shift", {"ready", "ctrl+shift"}},
      {"rec", "", {"ready", "ctrl+shift"}},
      {"loading", "Загружаю распознавание речи", {"loading", "Загружаю распознавание речи"}},
      {"text", "штраф за превышение", {"loading", "Загружаю распознавание речи"}},
      {"wait", "Голос еще скачивается. Пока напишите вопрос", {"loading", "Загружаю распознавание речи"}},
      {"error", "микрофон не запустился", {"error", "микрофон не запустился"}},
      {"Ready", "x", {"error", "микрофон не запустился"}},
      {"empty", "", {"error", "микрофон не запустился"}},
  };
  for (const auto& step : steps) {
    voice::emit_voice_status(input(), step.status, step.message);
    EXPECT_EQ(voice::last_voice_status(input()), step.remembered) << step.status;
  }
  ASSERT_EQ(statuses().size(), std::size(steps));  // every status is sent
  // An unremembered status still goes out unchanged; the size assertion above keeps this index in
  // range.
  EXPECT_EQ(statuses()[1], Pair("rec", ""));
}

TEST_F(VoiceStatusTest, WithoutASinkTheStatusIsRememberedAndNothingIsSent) {
  voice::VoiceInput without_sink(settings_);
  voice::emit_voice_status(without_sink, "error", "x");
  EXPECT_EQ(voice::last_voice_status(without_sink), Pair("error", "x"));
  EXPECT_TRUE(statuses().empty());
}

TEST_F(VoiceStatusTest, RememberingSendsNothing) {
  voice::remember_voice_status(input(), "ready", "ctrl+alt");
  EXPECT_EQ(voice::last_voice_status(input()), Pair("ready", "ctrl+alt"));
  EXPECT_TRUE(statuses().empty());
}

TEST_F(VoiceStatusTest, AReplaySendsTheStatusOfItsMomentAndRemembersNothing) {
  voice::remember_voice_status(input(), "", "");
  voice::replay_voice_status(input());
  EXPECT_TRUE(statuses().empty()) << "nothing remembered, nothing replayed";

  voice::emit_voice_status(input(), "loading", "Загружаю распознавание речи");
  voice::emit_voice_status(input(), "ready", "ctrl+shift");
  voice::replay_voice_status(input());
  EXPECT_EQ(statuses().back(), Pair("ready", "ctrl+shift"));
  // Loading, ready and the replayed ready make three; the replay with nothing remembered added
  // none.
  EXPECT_EQ(statuses().size(), 3u);
  EXPECT_EQ(voice::last_voice_status(input()), Pair("ready", "ctrl+shift"));
}

TEST_F(VoiceStatusTest, PayloadIsATwoStringArrayWithJsonEscaping) {
  // The input holds a real line feed, while the raw string expects a backslash followed by the
  // letter n.
  EXPECT_EQ(voice::voice_status_payload("text", "a \"b\" \\ c\nd").dump(), R"(["text","a \"b\" \\ c\nd"])");
}

TEST_F(VoiceStatusTest, SessionTokenReader) {
  std::filesystem::create_directories(root_ / "data");
  const struct {
    const char* file;  // nullptr: no file
    // An empty token counts as present and differs from nullopt, which stands for a missing file,
    // a token that is absent or not a string, a non-object, or broken JSON.
    std::optional<std::string> token;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({"token":"abc","name":"Иван"})", "abc"},
      {R"({"token":""})", ""},
      {R"({"token":5})", std::nullopt},
      {R"({"name":"x"})", std::nullopt},
      {R"(["token"])", std::nullopt},
      {R"({"token":"abc")", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file, so the nullptr row really runs without one.
    std::filesystem::remove(root_ / "data" / "session.json");
    if (c.file) write_text(root_ / "data" / "session.json", c.file);
    EXPECT_EQ(voice::read_session_token(), c.token) << (c.file ? c.file : "no file");
  }
}

}  // namespace
}  // namespace qz::testing
