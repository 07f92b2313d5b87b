/*
 * Checks the voice log's line format, its rotation into voice.old.log, its escaping and what
 * happens without a folder. The entries are read back from the files in the fixture's fresh root.
 */
#include "voice/voice_log.h"

#include <gtest/gtest.h>

#include "voice_fixture.h"

namespace qz::testing {
namespace {

using VoiceLogTest = VoiceTest;

TEST_F(VoiceLogTest, EntriesAreUnixSecondsABlankAndTheText) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  voice::voice_log("server start gpu=false");
  const std::string line = read_text(voice_ / "voice.log");
  ASSERT_TRUE(line.ends_with(" server start gpu=false\n")) << line;
  // The clock was read before the entry and cut to whole seconds, so an equal number is fine.
  EXPECT_GE(std::stoll(line.substr(0, line.find(' '))), before.count());
}

TEST_F(VoiceLogTest, RotatesOnlyOnceTheLogIsLargerThan200000Bytes) {
  const auto log = voice_ / "voice.log";
  write_text(voice_ / "voice.old.log", "older\n");
  // The size is checked before an entry is added: at exactly 200000 bytes "first" is still
  // appended, and the file it leaves too large is moved away by "second".
  write_text(log, std::string(199999, 'a') + "\n");  // exactly 200000 bytes
  voice::voice_log("first");
  EXPECT_EQ(read_text(voice_ / "voice.old.log"), "older\n");
  const std::string grown = read_text(log);
  EXPECT_GT(grown.size(), 200000u);

  voice::voice_log("second");
  // The moved log replaces the earlier old one, so "older" is gone.
  EXPECT_EQ(read_text(voice_ / "voice.old.log"), grown);
  EXPECT_EQ(log_entries(), std::vector<std::string>{"second"});
}

TEST_F(VoiceLogTest, ControlCharactersAreEscapedSoAnEntryStaysOneLine) {
  voice::voice_log("mic \"USB\"\r\ndevice\t\x1b[31m\x7f \xc2\x85 \xff end");
  // Quotes stay as they are. The two bytes c2 85 are the control character U+0085 and become \x85,
  // while the lone ff is not valid UTF-8 and becomes the replacement character.
  EXPECT_EQ(log_entries(), std::vector<std::string>{"mic \"USB\"\\r\\ndevice\\t\\x1b[31m\\x7f \\x85 \xEF\xBF\xBD end"});
}

TEST_F(VoiceLogTest, WithoutTheVoiceFolderNothingIsWritten) {
  std::filesystem::remove_all(voice_);
  voice::voice_log("lost");
  EXPECT_FALSE(std::filesystem::exists(voice_));
}

}  // namespace
}  // namespace qz::testing
