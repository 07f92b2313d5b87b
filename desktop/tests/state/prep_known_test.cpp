// The tool mode, run through the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "state/known_set_reader.h"
#include "state/known_set_writer.h"
#include "support/file_text.h"
#include "support/running_server.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

using testing::read_text;

// Takes the last path component of the direct entries and does not descend into subfolders.
// Comparing two such sets shows whether a run left an extra file beside the output or removed one.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// `keys` holds what the tool should make of `list`: in byte order and without repeats, because its
// size is compared with the key count of the finished set.
struct ListCase {
  const char* name;
  std::string list;
  std::vector<std::string> keys;
};

TEST(PrepKnown, TurnsWordListsIntoSets) {
  // A line ends at a line feed and loses at most one carriage return before it, so "a\r\r\n" gives
  // the key "a\r". Text after the last line feed is a key too, but keeps its carriage return:
  // "г\r". Empty lines give no key.
  const std::vector<ListCase> cases = {
      {"crlf, empty line, repeat, no final line feed", "а\r\nб\n\nб\nв", {"а", "б", "в"}},
      {"last line keeps its carriage return", "в\nг\r", {"в", "г\r"}},
      {"final line feed", "x\ny\n", {"x", "y"}},
      {"empty list", "", {}},
      {"only line ends", "\n\r\n\n", {}},
      {"carriage return inside a line", "a\rb\r\n", {"a\rb"}},
      {"only one carriage return removed", "a\r\r\n", {"a\r"}},
      {"not trimmed or case-folded", " a\nA\na \n", {" a", "A", "a "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "words.txt", c.list);
    // The output exists before the run, so a pass means its old content was fully replaced; the
    // check of the folder's names then shows that nothing else stayed behind.
    write_file(dir.path() / "known.fst", "an older file");
    const auto run = run_program({"--prep-known", (dir.path() / "words.txt").string(), (dir.path() / "known.fst").string()}, {});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"known.fst", "words.txt"}));

    const std::string written = read_text(dir.path() / "known.fst");
    // The file must match, byte for byte, the set built in memory from the expected keys. Reading
    // it back afterwards checks the same bytes from the reader's side.
    EXPECT_EQ(written, *known_set_bytes(c.keys));
    auto set = KnownSet::from_bytes(written);
    ASSERT_TRUE(set.ok()) << set.error().message;
    EXPECT_EQ(set->key_count(), c.keys.size());
    for (const auto& key : c.keys) EXPECT_TRUE(set->contains(key)) << key;
  }
}

// An argument that starts with {dir} has that part replaced as well, so a case can name paths
// inside its own temporary folder.
struct FailCase {
  const char* name;
  std::string list;                // written to words.txt
  std::vector<std::string> args;   // after the program path; {list} and {out} are replaced
  std::string error;               // the start of standard error
};

// The numbers 10000 to 12999 have equal width, so their byte order is their numeric order and the
// lines before `last` are accepted. "слово1" is a prefix of "слово12999" and sorts before it,
// which makes the failure come only at the very end.
std::string long_sorted_list_then(const std::string& last) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "слово" + std::to_string(10000 + i) + "\n";  // past the write buffer
  return list + last + "\n";
}

TEST(PrepKnown, FailuresLeaveTheOutputAlone) {
  const std::vector<FailCase> cases = {
      {"out of order", "б\nа\n", {"--prep-known", "{list}", "{out}"}, "список слов: ключ «а» стоит после «б»"},
      {"out of order after the buffer was written", long_sorted_list_then("слово1"), {"--prep-known", "{list}", "{out}"},
       "список слов: ключ «слово1» стоит после «слово12999»"},
      {"not UTF-8", "a\n\xff\n", {"--prep-known", "{list}", "{out}"}, "список слов: текст не в кодировке UTF-8"},
      {"missing list", "", {"--prep-known", "{dir}/absent.txt", "{out}"}, "список слов: "},
      {"list is a folder", "", {"--prep-known", "{dir}", "{out}"}, "список слов: "},
      {"endless list", "", {"--prep-known", "/dev/zero", "{out}"}, "список слов: файл длиннее 268435456 байт"},
      {"no arguments", "a\n", {"--prep-known"}, "--prep-known: нужны путь к списку слов и путь к выходному файлу"},
      {"no output", "a\n", {"--prep-known", "{list}"}, "--prep-known: нужны путь к списку слов"},
      {"empty output", "a\n", {"--prep-known", "{list}", ""}, "--prep-known: нужны путь к списку слов"},
      {"output folder missing", "a\n", {"--prep-known", "{list}", "{dir}/absent/known.fst"}, "выходной файл "},
      {"output is a folder", "a\n", {"--prep-known", "{list}", "{dir}/sub"}, "выходной файл "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "words.txt", c.list);
    write_file(dir.path() / "known.fst", "the good file");
    fs::create_directory(dir.path() / "sub");
    // Taken after "sub" is created, so the later comparison covers the folder as well as both
    // files.
    const auto before = names_in(dir.path());
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg == "{list}") arg = (dir.path() / "words.txt").string();
      if (arg == "{out}") arg = (dir.path() / "known.fst").string();
      // rfind with position 0 is a prefix test, and substr(5) drops the five characters of
      // "{dir}": "{dir}/absent.txt" becomes the folder's path followed by "/absent.txt".
      if (arg.rfind("{dir}", 0) == 0) arg = dir.path().string() + arg.substr(5);
      args.push_back(arg);
    }
    // Reading 256 MiB of the endless list takes a while on a loaded machine: a generous limit
    // that only catches a hang.
    const auto run = run_program(args, {}, 180);
    EXPECT_EQ(run.exit_status, 1);
    // Only the start is compared, because several cases give just the beginning of the message.
    EXPECT_EQ(run.stderr_text.rfind(c.error, 0), 0u) << run.stderr_text;
    EXPECT_EQ(read_text(dir.path() / "known.fst"), "the good file");
    // A failed run must not leave a partly written file next to the output or, in the case where
    // the output is a folder, inside it.
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
  }
}

// Only the first argument selects the tool mode; otherwise the program goes on to its other
// modes (headless here, which stops at once without its data directory).
TEST(PrepKnown, OnlyTheFirstArgumentSelectsIt) {
  TempDir dir;
  write_file(dir.path() / "words.txt", "a\n");
  const std::string list = (dir.path() / "words.txt").string();
  const std::string out = (dir.path() / "known.fst").string();
  // The switch in second place, with a value attached, and in capitals: none of these may start
  // the tool.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--autostart", "--prep-known", list, out}, {"--prep-known=1", list, out}, {"--PREP-KNOWN", list, out}}) {
    SCOPED_TRACE(args[0]);
    const auto run = run_program(args, {{"QZ_HEADLESS", ""}});
    EXPECT_EQ(run.exit_status, 1);
    // This text comes from the headless mode, so it proves that the program went past the tool
    // mode and did not merely fail inside it.
    EXPECT_EQ(run.stderr_text, "QZ_DESK_DATA\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace qz
