// The hotkey settings file, spec parsing, the key names and the rewrite of one setting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>

#include "common/file_bytes.h"
#include "keys/hotkey_settings.h"
#include "keys/hotkey_spec.h"
#include "keys/key_names.h"
#include "keys/settings_rewrite.h"
#include "platform/app_root.h"
#include "support/other_user.h"
#include "support/placed_files.h"
#include "support/running_server.h"

namespace qz::keys {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_app_root_dir(root.path()); }
  void TearDown() override { platform::set_app_root_dir(std::nullopt); }

  std::filesystem::path file() const { return root.path() / "overlay_config.json"; }
  void write(std::string_view text) const { testing::write_file(file(), text); }
  std::string read(const std::filesystem::path& path) const {
    auto bytes = read_file_bytes(path);
    return bytes ? *bytes : "<missing>";
  }

  testing::TempDir root;
};

std::string repeated(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// "a1+a2+…" up to `count`.
std::string numbered(std::string_view name, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "+" : "") + std::string(name) + std::to_string(i);
  return text;
}

TEST_F(SettingsTest, LoadsEachSpecOrItsDefault) {
  struct Case {
    std::optional<std::string> file;
    HotkeySettings expected;
  };
  const Case cases[] = {
      {std::nullopt, {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      {"", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      {"[1,2]", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      {R"({"hotkey_talk":"a"} x)", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      // A blank talk falls back; blank collapse and memo stay, unbound.
      {R"({"hotkey_talk":" \u3000 ","hotkey_collapse":"","hotkey_memo":" + "})", {"ctrl+shift", "", ""}},
      {R"({"hotkey_talk":null,"hotkey_collapse":["a"],"hotkey_memo":5})", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      {R"({"hotkey_talk":{"a":1},"hotkey_collapse":true,"other":"x"})", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      // Each as its distinct keys, in the order written.
      {" {\"hotkey_talk\":\" Ctrl + Alt + M \",\"hotkey_memo\":\"F5\"}\r\n\t", {"ctrl+alt+m", "ctrl+space", "f5"}},
      {R"({"hotkey_talk":"Shift+CTRL+ctrl+shift","hotkey_collapse":"f8++F8+cmd","hotkey_memo":"\\+`+\\"})",
       {"shift+ctrl", "f8+cmd", "\\+`"}},
      // A name no key has makes the value no binding.
      {R"({"hotkey_talk":"ctrl+lctrl","hotkey_collapse":"f25","hotkey_memo":"ctrl+alt+м"})",
       {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
      {"{\"hotkey_collapse\":\"" + repeated("ctrl+", 100000) + "f8\",\"hotkey_memo\":\"" + repeated("a+b1", 100000) + "\"}",
       {"ctrl+shift", "ctrl+f8", "ctrl+alt+m"}},
      {"{\"hotkey_talk\":\"" + repeated("ctrl+", 100000) + "\"}", {"ctrl", "ctrl+space", "ctrl+alt+m"}},
      {"{\"hotkey_collapse\":\"" + numbered("a", 100000) + "\"}", {"ctrl+shift", "ctrl+space", "ctrl+alt+m"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file());
    if (c.file) write(*c.file);
    const HotkeySettings got = load_hotkey_settings();
    const std::string label = c.file.value_or("<no file>").substr(0, 120);
    EXPECT_EQ(got.talk, c.expected.talk) << label;
    EXPECT_EQ(got.collapse, c.expected.collapse) << label;
    EXPECT_EQ(got.memo, c.expected.memo) << label;
  }
}

TEST(HotkeySpec, ParsesToSortedDistinctLowerCaseNames) {
  const std::pair<std::string, KeyNameSet> cases[] = {
      {"ctrl+shift", {"ctrl", "shift"}},
      {"Shift + CTRL", {"ctrl", "shift"}},
      {"shift+ctrl+ctrl", {"ctrl", "shift"}},
      {"ctrl++shift+", {"ctrl", "shift"}},
      {"", {}},
      {" + +\t+", {}},
      {"Ctrl + Alt + M", {"alt", "ctrl", "m"}},
      {"\u00a0Ctrl\u2003+ЖЁ", {"ctrl", "жё"}},  // Unicode blanks and lower case
      {"lshift+f25", {"f25", "lshift"}},         // names no key has are kept
      {"=+-+;+'+\\", {"'", "-", ";", "=", "\\"}},
  };
  for (const auto& [spec, expected] : cases) EXPECT_EQ(parse_hotkey_spec(spec), expected) << spec;
}

TEST(KeyNames, EveryCodeHasItsNameOrNone) {
  std::map<std::uint32_t, std::string> expected = {
      {8, "backspace"}, {9, "tab"},       {13, "enter"},    {16, "shift"},         {17, "ctrl"},
      {18, "alt"},      {19, "pause"},    {20, "caps_lock"}, {27, "esc"},          {32, "space"},
      {33, "page_up"},  {34, "page_down"}, {35, "end"},      {36, "home"},          {37, "left"},
      {38, "up"},       {39, "right"},    {40, "down"},     {44, "print_screen"},  {45, "insert"},
      {46, "delete"},   {91, "cmd"},      {92, "cmd"},      {93, "menu"},          {144, "num_lock"},
      {145, "scroll_lock"}, {186, ";"},   {187, "="},       {188, ","},            {189, "-"},
      {190, "."},       {191, "/"},       {192, "`"},       {219, "["},            {220, "\\"},
      {221, "]"},       {222, "'"}};
  for (std::uint32_t d = 0; d <= 9; ++d) {
    expected[48 + d] = std::to_string(d);
    expected[96 + d] = std::to_string(d);
  }
  for (std::uint32_t l = 0; l < 26; ++l) expected[65 + l] = std::string(1, static_cast<char>('a' + l));
  for (std::uint32_t f = 1; f <= 24; ++f) expected[111 + f] = "f" + std::to_string(f);

  for (std::uint32_t code = 0; code <= 300; ++code) {
    const auto it = expected.find(code);
    EXPECT_EQ(key_name_for_vk(code), it == expected.end() ? std::nullopt : std::optional<std::string>(it->second))
        << code;
  }
  // The sided modifier codes, the keypad operators and the mouse buttons have no name.
  for (const std::uint32_t code : {1u, 2u, 4u, 106u, 111u, 160u, 161u, 162u, 163u, 164u, 165u, 226u}) {
    EXPECT_FALSE(key_name_for_vk(code)) << code;
  }
  const auto& table = key_table();
  ASSERT_EQ(table.size(), 107u);
  EXPECT_EQ(table.front().code, 8u);
  EXPECT_EQ(table.back().code, 222u);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code);
}

TEST_F(SettingsTest, RewriteKeepsTheOtherKeysInTheIndentedFormat) {
  write(R"({"z":{"b":[1,{"c":null}],"a":{}},"hotkey_talk":"ctrl+shift","e":[],"say":"Привет \"мир\"\n",)"
        R"("n":-1.5,"hotkey_memo":5})");
  ASSERT_TRUE(save_hotkey_spec("memo", "ctrl+alt+n"));
  EXPECT_EQ(read(file()),
            "{\n"
            "  \"e\": [],\n"
            "  \"hotkey_memo\": \"ctrl+alt+n\",\n"
            "  \"hotkey_talk\": \"ctrl+shift\",\n"
            "  \"n\": -1.5,\n"
            "  \"say\": \"Привет \\\"мир\\\"\\n\",\n"
            "  \"z\": {\n"
            "    \"a\": {},\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {\n"
            "        \"c\": null\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_hotkey_settings().memo, "ctrl+alt+n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "overlay_config.json.bak"));

  std::filesystem::remove(file());
  ASSERT_TRUE(save_hotkey_spec("talk", "alt"));
  EXPECT_EQ(read(file()), "{\n  \"hotkey_talk\": \"alt\"\n}");
}

TEST_F(SettingsTest, AFileThatIsNoObjectIsKeptBesideTheNewOne) {
  for (const std::string broken : {"{\"hotkey_talk\": \"alt\",", "[\"ctrl\"]", ""}) {
    std::filesystem::remove(root.path() / "overlay_config.json.bak");
    write(broken);
    ASSERT_TRUE(save_hotkey_spec("collapse", "f2"));
    EXPECT_EQ(read(file()), "{\n  \"hotkey_collapse\": \"f2\"\n}");
    EXPECT_EQ(read(root.path() / "overlay_config.json.bak"), broken);
  }
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFile) {
  const std::string old = R"({"hotkey_talk":"alt","other":"keep me"})";
  write(old);
  // A file size limit below the new text fails the write as a full disk would.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  const Status saved_spec = save_hotkey_spec("talk", "ctrl+shift+space");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(saved_spec);
  EXPECT_EQ(read(file()), old);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// A writable file keeps its mode, whatever the umask would give a new file.
TEST_F(SettingsTest, TheRewriteKeepsTheFileMode) {
  namespace fs = std::filesystem;
  const mode_t umask_before = umask(022);
  const struct {
    fs::perms mode;
    bool written;
  } cases[] = {
      {fs::perms(0600), true},
      {fs::perms(0664), true},
      {fs::perms(0644), true},
  };
  for (const auto& c : cases) {
    const std::string old = R"({"hotkey_talk":"alt","other":1})";
    fs::remove(file());
    write(old);
    fs::permissions(file(), c.mode);
    EXPECT_EQ(bool(save_hotkey_spec("memo", "f7")), c.written) << std::oct << int(c.mode);
    EXPECT_EQ(fs::status(file()).permissions(), c.mode) << std::oct << int(c.mode);
    EXPECT_EQ(load_hotkey_settings().memo, c.written ? "f7" : "ctrl+alt+m") << std::oct << int(c.mode);
    if (!c.written) {
      EXPECT_EQ(read(file()), old);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing but the settings file";
  }
  umask(umask_before);
}

// A link stays and the file it leads to is rewritten beside itself; a file the player cannot
// write (another user's, or read-only to anyone but root) and a device are left as they are.
TEST_F(SettingsTest, TheRewriteWritesOnlyAFileThePlayerMayWriteThroughAnyLink) {
  namespace fs = std::filesystem;
  using testing::PlacedKind;
  const auto other = testing::other_user();
  const std::string old = R"({"hotkey_talk":"alt","other":1})";
  const auto entries = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  };
  for (const PlacedKind kind : testing::placed_kinds()) {
    SCOPED_TRACE(testing::placed_kind_name(kind));
    testing::TempDir aside;
    fs::remove(file());
    if (kind == PlacedKind::foreign_owner) {
      if (!other) {
        std::cout << "foreign owner: not shown, no other user can be taken on without root\n";
        continue;
      }
      // The folder is the player's, the file the test's.
      testing::give_tree_to(*other, root.path());
    }
    const testing::PlacedFile placed = testing::place_file(kind, file(), aside.path(), old);
    const testing::FileShape before = testing::file_shape(file());
    const mode_t device_mode = testing::file_shape("/dev/null").mode;
    const auto save = [] { return bool(save_hotkey_spec("memo", "f7")); };
    const bool saved = kind == PlacedKind::foreign_owner ? testing::run_as(*other, save) : save();
    // Root may write a file whatever its mode.
    const bool writable = kind == PlacedKind::regular || kind == PlacedKind::link_to_file ||
                          (kind == PlacedKind::read_only && geteuid() == 0);
    EXPECT_EQ(saved, writable);
    const testing::FileShape after = testing::file_shape(file());
    if (writable) {
      EXPECT_EQ(load_hotkey_settings().memo, "f7");
      EXPECT_EQ(read(placed.target), "{\n  \"hotkey_memo\": \"f7\",\n  \"hotkey_talk\": \"alt\",\n  \"other\": 1\n}");
      EXPECT_EQ(after.link, before.link);
      EXPECT_EQ(after.link_target, before.link_target);
      EXPECT_EQ(after.mode, before.mode);
    } else {
      EXPECT_EQ(after, before);
    }
    // Nothing else is left beside the file or its link: no temporary file, no copy.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"overlay_config.json"});
    EXPECT_EQ(entries(aside.path()).size(), kind == PlacedKind::link_to_file ? 1u : 0u);
    EXPECT_EQ(testing::file_shape("/dev/null").mode, device_mode);
  }
}

}  // namespace
}  // namespace qz::keys
