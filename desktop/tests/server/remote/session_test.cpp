// Token protection and the session file readers, in process with a private key folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/secret_protection.h"
#include "remote_fixture.h"
#include "server/remote/session.h"
#include "support/running_server.h"

namespace qz::testing {
namespace {

// Calls the token protection and the session file functions directly, without starting the
// program. Both find their key through XDG_CONFIG_HOME, which the fixture points at a folder
// inside the test's own temporary directory. Switching that folder in the middle of a test stands
// for a lost or different key, which works only because the variable is looked up again on later
// calls.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { use_key_folder("a"); }
  // The final 1 makes setenv replace a value that is already set. setenv copies the string, so the
  // temporary path may go away afterwards.
  void use_key_folder(const std::string& name) { setenv("XDG_CONFIG_HOME", (dir.path() / name).c_str(), 1); }
  TempDir dir;
};

TEST_F(SessionTest, ProtectedTokensComeBackOnlyWithTheSameKey) {
  const auto one = platform::protect_secret("token-123");
  const auto two = platform::protect_secret("token-123");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two) << "a fresh nonce each time";
  EXPECT_EQ(one->find("token-123"), std::string::npos);
  EXPECT_EQ(platform::unprotect_secret(*one).value(), "token-123");
  EXPECT_EQ(platform::unprotect_secret(*platform::protect_secret("")).value(), "");

  std::string tampered = *one;
  // 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {std::string("token-123"), std::string("qzs1:"), std::string("qzs1:!!!"), tampered}) {
    EXPECT_FALSE(platform::unprotect_secret(bad).ok()) << bad;
  }
  use_key_folder("b");
  EXPECT_FALSE(platform::unprotect_secret(*one).ok());
}

TEST_F(SessionTest, AKeyFileThatIsNoKeyIsReplacedByANewKey) {
  const auto key = dir.path() / "a" / "zumbrix5" / "secret.key";
  ASSERT_TRUE(platform::protect_secret("first").ok());
  // Sealed with the first key. It must stay unreadable after each kind of damage, even once a new
  // key has been made.
  const auto old_sealed = platform::protect_secret("old").value();
  std::filesystem::create_directories(dir.path() / "elsewhere");
  struct Damage {
    const char* what;
    void (*apply)(const std::filesystem::path& key, const std::filesystem::path& dir);
  } const damages[] = {
      {"cut short", [](const auto& key, const auto&) { write_file(key, "short"); }},
      {"empty", [](const auto& key, const auto&) { write_file(key, ""); }},
      {"too long", [](const auto& key, const auto&) { write_file(key, std::string(33, 'k')); }},
      {"a link", [](const auto& key, const auto& dir) {
         // create_symlink fails if the path exists, so the key has to go first. The target holds
         // exactly 32 bytes, the length of a real key, so being a link is all that disqualifies
         // it.
         std::filesystem::remove(key);
         write_file(dir / "elsewhere" / "key", std::string(32, 'k'));
         std::filesystem::create_symlink(dir / "elsewhere" / "key", key);
       }},
  };
  for (const auto& damage : damages) {
    // From the second row on, this damages the new key made by the row before.
    damage.apply(key, dir.path());
    EXPECT_FALSE(platform::unprotect_secret(old_sealed).ok()) << damage.what;
    const auto sealed = platform::protect_secret("new");
    ASSERT_TRUE(sealed.ok()) << damage.what << ": " << sealed.error().message;
    EXPECT_EQ(platform::unprotect_secret(*sealed).value(), "new") << damage.what;
    // Checked apart from the size, because file_size follows a link and would report 32 for its
    // target as well.
    EXPECT_FALSE(std::filesystem::is_symlink(key)) << damage.what;
    EXPECT_EQ(std::filesystem::file_size(key), 32u) << damage.what;
  }
  EXPECT_EQ(read_text(dir.path() / "elsewhere" / "key"), std::string(32, 'k')) << "a link is never followed";
}

TEST_F(SessionTest, ReadersFollowTheFile) {
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  // No file yet: the session reads as an empty object and not as an error.
  EXPECT_EQ(server::read_session(data).value(), Json::object());
  EXPECT_EQ(server::get_session_token(data).value(), std::nullopt);

  ASSERT_TRUE(server::write_session(data, "Имя", "t-1").ok());
  EXPECT_EQ(server::get_session_token(data).value(), "t-1");
  EXPECT_EQ(server::read_session(data).value()["name"], "Имя");

  ASSERT_TRUE(server::write_session(data, nullptr, nullptr).ok());
  EXPECT_EQ(server::get_session_token(data).value(), std::nullopt);

  // Written in the clear by an earlier version, or protected with a key that is gone: used as stored.
  write_file(data / "session.json", R"({"name":"n","token":"plain"})");
  EXPECT_EQ(server::get_session_token(data).value(), "plain");
  ASSERT_TRUE(server::write_session(data, "n", "t-2").ok());
  const std::string stored = server::read_session(data).value()["token"];
  use_key_folder("other");
  EXPECT_EQ(server::get_session_token(data).value(), stored);

  // Wrong shapes and broken JSON count as having no token; value() shows that they are not
  // reported as errors.
  for (const char* text : {"[]", R"({"token":5})", "{", R"("t")"}) {
    write_file(data / "session.json", text);
    EXPECT_EQ(server::get_session_token(data).value(), std::nullopt) << text;
  }
  server::remove_session(data);
  // The second call finds no file and must do no harm.
  server::remove_session(data);
  EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
}

}  // namespace
}  // namespace qz::testing
