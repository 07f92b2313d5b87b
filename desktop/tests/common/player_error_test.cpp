// System and library texts as the player reads them, and as the log keeps them.
#include "common/player_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/utf8.h"

namespace qz {
namespace {

// Only the words before a known code change: the code itself and the text around it stay, also
// when one text holds two errors. An unknown number such as 4095 gets a general wording. The
// numbers expected here are those of Linux.
TEST(PlayerErrorTest, SystemTextsBecomeRussianAndTheirEnglishGoesToTheLog) {
  const std::string full = os_error_text(ENOSPC);
  const struct {
    std::string text;
    std::string player;
    bool logged;
  } cases[] = {
      {full, "на диске нет места (os error 28)", true},
      {"whisper.cpp не запустился: " + os_error_text(EADDRINUSE), "whisper.cpp не запустился: адрес уже занят (os error 98)", true},
      {"a: " + os_error_text(EACCES) + "; b (" + os_error_text(EROFS) + ")",
       "a: нет доступа (os error 13); b (диск только для чтения (os error 30))", true},
      {"Odd thing (os error 4095)", "ошибка системы (os error 4095)", true},
      // Already Russian, or no system text at all: as it was, nothing logged.
      {"на диске нет места (os error 28)", "на диске нет места (os error 28)", false},
      {"сайт ответил 404", "сайт ответил 404", false},
      {"not a code (os error x)", "not a code (os error x)", false},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // The first argument is only the label of the log line; it does not appear in the player's
    // text.
    EXPECT_EQ(system_errors_for_player("voice download", c.text), c.player);
    // The log gets the whole original text as one line, even with two errors in it. Reading the
    // capture also ends it, which the next pass needs before it can start its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged ? "voice download: " + c.text + "\n" : "") << c.text;
  }
}

TEST(PlayerErrorTest, ALibrarysTextGoesToTheLogAndThePlayerReadsTheGivenOne) {
  ::testing::internal::CaptureStderr();
  // The library's own words never reach the result.
  EXPECT_EQ(library_error_for_player("voice unpack", "Truncated input file", "архив не читается"), "архив не читается");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "voice unpack: Truncated input file\n");
}

}  // namespace
}  // namespace qz
