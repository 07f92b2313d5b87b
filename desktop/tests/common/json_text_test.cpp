/*
 * Checks the JSON reader and writer: which texts are taken under which rules, and the exact text a
 * value is written as. Parsed values are compared through their compact text, so the table tests
 * depend on the writer's sorted keys as well. The last reader test runs a Python script over
 * stored files and compares the verdicts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/json_text.h"
#include "support/file_text.h"

namespace qz {
namespace {

using namespace std::string_literals;

// Gives nested arrays: a depth of 3 gives "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The table fixes the nesting limit at 127: that depth is taken and 128 refused. An object counts
// as a level too, so 127 arrays inside one are too deep, while two arrays of depth 126 side by
// side in a third stay within the limit.
TEST(ParseJsonText, StrictTextWithCallerRules) {
  // The default rules: a repeated key keeps its last value, and a byte order mark is refused.
  const JsonReadRules later_wins{};
  // Keys are compared within one object only, so the same name in two sibling objects is no
  // duplicate.
  const JsonReadRules typed{.duplicate_keys = DuplicateKeys::kInvalid};
  const JsonReadRules with_bom{.allow_bom = true};
  struct Case {
    std::string text;
    JsonReadRules rules;
    std::optional<std::string> parsed;  // compact text, nothing when invalid
  } const cases[] = {
      {" \t\r\n{\"b\":1,\"a\":[true,null]} \n", later_wins, R"({"a":[true,null],"b":1})"},
      {R"({"a":1,"a":2})", later_wins, R"({"a":2})"},
      {R"({"a":1,"a":2})", typed, std::nullopt},
      {R"({"x":{"a":1},"y":{"a":1}})", typed, R"({"x":{"a":1},"y":{"a":1}})"},
      {R"({"a":1} {"b":2})", later_wins, std::nullopt},
      // A NUL ends no text: outside a string it is no JSON, inside one it must be escaped.
      {"{\"a\":1}\0{\"b\":2}"s, later_wins, std::nullopt},
      {"[1]\0]"s, later_wins, std::nullopt},
      {"1\0"s, later_wins, std::nullopt},
      {"{}\0"s, with_bom, std::nullopt},
      {"\"a\0\""s, later_wins, std::nullopt},
      {R"(["\u0000"])", later_wins, R"(["\u0000"])"},
      {"\f{}", later_wins, std::nullopt},
      {"{}\v", later_wins, std::nullopt},
      {"\xEF\xBB\xBF{}", later_wins, std::nullopt},
      {"\xEF\xBB\xBF{}", with_bom, "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", with_bom, std::nullopt},
      {"", later_wins, std::nullopt},
      {"[1,]", later_wins, std::nullopt},
      {"// c\n{}", later_wins, std::nullopt},
      {"\"\xff\"", later_wins, std::nullopt},
      {R"("\ud800")", later_wins, std::nullopt},
      {R"("\u0439\ud83d\ude00")", later_wins, "\"\xD0\xB9\xF0\x9F\x98\x80\""},
      {nested(127), later_wins, nested(127)},
      {nested(128), later_wins, std::nullopt},
      {"[" + nested(126) + "," + nested(126) + "]", later_wins, "[" + nested(126) + "," + nested(126) + "]"},
      {R"({"a":)" + nested(127) + "}", later_wins, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = parse_json_text(c.text, c.rules);
    // Stops the test on a mismatch, so the expected text is read below only when there is one. The
    // message is cut short because some texts are long.
    ASSERT_EQ(value.has_value(), c.parsed.has_value()) << c.text.substr(0, 40);
    if (value) {
      EXPECT_EQ(to_json_text(*value), *c.parsed);
    }
  }
}

// Members that are not kept escape the depth limit and the duplicate rule, but not the grammar.
TEST(ParseJsonText, MembersNotKeptAreReadPastWhateverTheyHold) {
  JsonReadRules rules;
  // At the top only "a" and "b" are kept, and only they may not repeat; inside "a" all is kept.
  rules.keep_member = [](const std::vector<std::string>& path, const std::string& name) {
    // The path is empty for members of the outermost object, so everything below a kept member is
    // kept.
    return !path.empty() || name == "a" || name == "b";
  };
  rules.duplicate_is_error = [](const std::vector<std::string>& path, const std::string& name) {
    // Inside "a" a repeated key is therefore allowed, and the later value wins: {"z":1,"z":2}
    // becomes {"z":2}.
    return path.empty() && (name == "a" || name == "b");
  };
  // An object 100000 levels deep; reading past it with one call per level could exhaust the stack.
  const std::string deep_object = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += R"({"k":)";
    text += "1";
    return text + std::string(100000, '}');
  }();
  struct Case {
    std::string text;
    std::optional<std::string> parsed;
  } const cases[] = {
      {R"({"x":1,"x":{"y":2},"a":1})", R"({"a":1})"},
      {R"({"a":{"z":1,"z":2},"b":[1]})", R"({"a":{"z":2},"b":[1]})"},
      {R"({"a":1,"a":2})", std::nullopt},
      {R"({"x":)" + nested(100000) + R"(,"a":1})", R"({"a":1})"},
      {R"({"x":)" + deep_object + R"(,"a":1})", R"({"a":1})"},
      {R"({"x":[{"a":1,"a":2}],"b":"s"})", R"({"b":"s"})"},
      // What is read past must still be JSON, and kept values keep their depth limit.
      {R"({"x":[1,],"a":1})", std::nullopt},
      {R"({"x":)" + nested(100000).substr(1) + R"(,"a":1})", std::nullopt},
      {R"({"a":)" + nested(127) + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = parse_json_text(c.text, rules);
    ASSERT_EQ(value.has_value(), c.parsed.has_value()) << c.text.substr(0, 60);
    if (value) {
      EXPECT_EQ(to_json_text(*value), *c.parsed);
    }
  }
}

// Against another strict reader, Python's json module: no text taken that it refuses. The texts
// are the JSON fuzz target's seeds and saved crashes.
TEST(ParseJsonText, TakesNoTextPythonRefuses) {
  // QZ_SOURCE_DIR must be set: a path cannot be built from a null pointer.
  const std::filesystem::path source = std::getenv("QZ_SOURCE_DIR");
  // The single quotes let the source path hold blanks, but not a single quote.
  std::string command = "/usr/bin/python3 '" + (source / "desktop/tests/common/python_json_verdicts.py").string() + "'";
  for (const auto* folder : {"seeds", "crashes"}) {
    const auto place = source / "desktop/fuzz" / folder / "json_text_fuzz";
    // A folder that does not exist is left out of the command.
    if (std::filesystem::is_directory(place)) command += " '" + place.string() + "'";
  }
  // Closes the pipe on every way out, a failed assertion included.
  const std::unique_ptr<FILE, int (*)(FILE*)> verdicts(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(verdicts);
  std::size_t files = 0;
  std::size_t taken = 0;
  char plain = 0;
  char without_bom = 0;
  char path[4096];
  // Each line holds two verdict characters and a path. The leading blank skips the previous line's
  // end, the path may contain blanks, and 4095 leaves room for the closing NUL.
  while (std::fscanf(verdicts.get(), " %c %c %4095[^\n]", &plain, &without_bom, path) == 3) {
    ++files;
    const std::string text = testing::read_text(path);
    // Checked in one direction only: a text that Python takes and this reader refuses is no
    // failure.
    if (parse_json_text(text)) {
      EXPECT_EQ(plain, '1') << path;
      ++taken;
    }
    // With the mark allowed, the second verdict is the one to compare with.
    if (parse_json_text(text, {.allow_bom = true})) {
      EXPECT_EQ(without_bom, '1') << path;
    }
  }
  // The comparison means something only with both kinds of text.
  EXPECT_GT(files, 3u);
  EXPECT_GT(taken, 0u);
  // At least one file must be refused, or a reader that takes everything could go unnoticed.
  EXPECT_LT(taken, files);
}

TEST(ToJsonText, SortsByteWiseAndReplacesInvalidText) {
  // "B" (0x42) comes before "a" (0x61), and the Cyrillic key, starting with 0xD0, comes last; with
  // signed bytes it would come first. The stray 0xFF is written as U+FFFD.
  Json value = {{"b", 1}, {"a", 2}, {"\xD0\xB9", 3}, {"B", 4}, {"s", "x\xff"}};
  EXPECT_EQ(to_json_text(value), "{\"B\":4,\"a\":2,\"b\":1,\"s\":\"x\xEF\xBF\xBD\",\"\xD0\xB9\":3}");
}

}  // namespace
}  // namespace qz
