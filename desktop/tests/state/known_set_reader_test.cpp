/*
 * Checks that a set of byte strings reads back with exactly the members written, and that the
 * reader refuses broken files with a fitting message. Keys go through file_of to the writer,
 * KnownSet::from_bytes or KnownSet::open checks the resulting bytes, and contains answers from
 * them. Files the writer would not produce are put together by hand from raw node bytes and a
 * frame. Node addresses count from the start of the file, and the nodes begin at 16. The random
 * tests use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/crc32c.h"
#include "state/known_set_format.h"
#include "state/known_set_reader.h"
#include "state/known_set_test_util.h"
#include "state/known_set_writer.h"
#include "support/running_server.h"

namespace qz {
namespace {

using testing::append_u32;
using testing::bytes_of;
using testing::set_file_body;

// The std::set hands its keys over in byte order and without repeats. If writing fails, the
// failure is recorded and an empty string returned, which callers then see refused as a file.
std::string file_of(const std::set<std::string>& keys) {
  auto bytes = known_set_bytes(std::vector<std::string>(keys.begin(), keys.end()));
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

// Makes at least one letter, so the empty key never comes from here. A letter may be several bytes
// long, so max_letters does not limit the bytes.
std::string random_key(std::mt19937& rng, const std::vector<std::string>& letters, int max_letters) {
  std::string key;
  const int n = std::uniform_int_distribution<int>(1, max_letters)(rng);
  for (int i = 0; i < n; ++i) key += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(rng)];
  return key;
}

std::vector<std::string> byte_letters(int from, int to) {
  std::vector<std::string> out;
  // The counter is an int because a byte-sized one could not pass 255, and the loop up to 255
  // would not end.
  for (int b = from; b <= to; ++b) out.push_back(std::string(1, static_cast<char>(b)));
  return out;
}

struct Alphabet {
  const char* name;
  std::vector<std::string> letters;
  int max_letters;
  // The upper limit for the number of draws; repeated draws make the set smaller.
  int keys;
};

// Random sorted sets written and read back: every key is a member, nothing else is.
TEST(KnownSet, RandomSetsReadBackExactly) {
  const std::vector<Alphabet> alphabets = {
      {"abc", {"a", "b", "c"}, 9, 400},  // deep sharing of suffixes
      {"all bytes", byte_letters(0, 255), 4, 3000},  // wide nodes with an index
      {"cyrillic", {"а", "б", "в", "е", "и", "к", "л", "о", "р", "с", "т", "ы", "я", "ё"}, 7, 2000},
      {"two bytes", byte_letters(0x20, 0x7E), 2, 6000},  // dense fan-out, short-coded inputs
  };
  std::mt19937 rng(20261216);
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(alphabet.name) + " round " + std::to_string(round));
      std::set<std::string> keys;
      const int wanted = std::uniform_int_distribution<int>(1, alphabet.keys)(rng);
      for (int i = 0; i < wanted; ++i) keys.insert(random_key(rng, alphabet.letters, alphabet.max_letters));
      auto set = KnownSet::from_bytes(file_of(keys));
      ASSERT_TRUE(set.ok()) << set.error().message;
      EXPECT_EQ(set->key_count(), keys.size());
      for (const auto& key : keys) {
        ASSERT_TRUE(set->contains(key)) << key;
        // Each shorter beginning is tried, from the empty one up. With two-byte Cyrillic letters
        // this also cuts in the middle of a letter, which must not count as a member unless it was
        // written.
        for (std::size_t cut = 0; cut < key.size(); ++cut) {
          const std::string prefix = key.substr(0, cut);
          ASSERT_EQ(set->contains(prefix), keys.count(prefix) == 1) << prefix;
        }
        // One more letter after a full key catches a reader that stops at a final node without
        // using up its whole input.
        const std::string longer = key + alphabet.letters.front();
        ASSERT_EQ(set->contains(longer), keys.count(longer) == 1);
      }
      for (int i = 0; i < 2000; ++i) {
        // One letter more than the keys can have, so inputs longer than the whole set's keys are
        // tried as well.
        const std::string other = random_key(rng, alphabet.letters, alphabet.max_letters + 1);
        ASSERT_EQ(set->contains(other), keys.count(other) == 1) << other;
      }
    }
  }
}

TEST(KnownSet, ReadsEmptySetsAndOlderVersions) {
  auto empty = KnownSet::from_bytes(file_of({}));
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_EQ(empty->key_count(), 0u);
  EXPECT_FALSE(empty->contains(""));
  EXPECT_FALSE(empty->contains("a"));

  // A version-3 file of 36 bytes: the root is the empty final node, so only "" is a member.
  std::string only_empty_key = set_file_body("", 1, 0);
  append_u32(only_empty_key, 0);
  auto tiny = KnownSet::from_bytes(only_empty_key);
  ASSERT_TRUE(tiny.ok()) << tiny.error().message;
  EXPECT_TRUE(tiny->contains(""));
  EXPECT_FALSE(tiny->contains("a"));

  // Versions 1 and 2 end with the key count and root, no checksum.
  std::string v3 = file_of({"ab", "b", "бв"});
  for (const std::uint8_t version : {1, 2}) {
    // The four checksum bytes are cut off, and only the first byte of the version is changed,
    // which is enough because the number is stored with its lowest byte first.
    std::string old = v3.substr(0, v3.size() - 4);
    old[0] = static_cast<char>(version);
    auto set = KnownSet::from_bytes(old);
    ASSERT_TRUE(set.ok()) << set.error().message;
    EXPECT_EQ(set->version(), version);
    EXPECT_FALSE(set->checksum().has_value());
    EXPECT_TRUE(set->contains("ab") && set->contains("b") && set->contains("бв"));
    EXPECT_FALSE(set->contains("a") || set->contains("б"));
  }
  auto current = KnownSet::from_bytes(v3);
  ASSERT_TRUE(current.ok());
  // The checksum covers everything before its own four bytes and is stored in masked form, not as
  // the plain CRC.
  EXPECT_EQ(current->checksum(), known_set::mask_checksum(crc32c(std::string_view(v3).substr(0, v3.size() - 4))));
}

TEST(KnownSet, OpensFilesAndNamesTheFileInErrors) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "known.fst", file_of({"да", "нет"}));
  auto set = KnownSet::open(dir.path() / "known.fst");
  ASSERT_TRUE(set.ok()) << set.error().message;
  EXPECT_TRUE(set->contains("да"));
  EXPECT_FALSE(set->contains("не"));

  auto missing = KnownSet::open(dir.path() / "missing.fst");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("missing.fst"), std::string::npos);
  // Error 2 is the system's "no such file", so the message carries both the file name and the
  // cause.
  EXPECT_NE(missing.error().message.find("os error 2"), std::string::npos);
}

// Puts a version-3 frame round hand-made nodes. The checksum field is left at zero, since opening
// does not depend on it, and the file gets as far as the node checks.
std::string v3_file(const std::string& nodes, std::uint64_t root, std::uint64_t version = 3) {
  std::string body = set_file_body(nodes, 1, root, version);
  append_u32(body, 0);
  return body;
}

TEST(KnownSet, RefusesBrokenFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  std::string bad_version = file_of({"a"});
  bad_version[0] = 4;
  std::string version_zero = file_of({"a"});
  version_zero[0] = 0;
  std::string v1_root_zero = set_file_body(std::string(4, '\0'), 1, 0, 1);
  // An empty version-3 file has 36 bytes, so 35 is the longest that is too short. The three node
  // bytes used below lie at 16 to 18: address 5 falls in the header, and 19 is the first byte
  // after the nodes.
  const std::vector<Case> cases = {
      {"short", file_of({"a"}).substr(0, 35), "shorter than 36"},
      {"version 4", bad_version, "version 4"},
      {"version 0", version_zero, "version 0"},
      {"root 0 with nodes", v3_file(bytes_of({0x00, 0x10, 0x85}), 0), "root address 0"},
      {"root 0 in version 1", v1_root_zero, "root address 0"},
      {"root in the header", v3_file(bytes_of({0x00, 0x10, 0x85}), 5), "root address 5"},
      {"root in the trailer", v3_file(bytes_of({0x00, 0x10, 0x85}), 19), "root address 19"},
      {"huge root", v3_file(bytes_of({0x00, 0x10, 0x85}), ~0ull), "outside the nodes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = KnownSet::from_bytes(c.bytes);
    ASSERT_FALSE(set.ok());
    EXPECT_NE(set.error().message.find(c.error), std::string::npos) << set.error().message;
  }
}

// Hand-made node areas whose root (the last byte) is broken in one way each.
TEST(KnownSet, RefusesBrokenNodes) {
  struct Case {
    const char* name;
    std::string nodes;
    const char* error;
  };
  std::string count_too_big = bytes_of({0x10, 200, 0x00});  // 200 transitions in 3 bytes
  // 33 transitions to the empty final node on 'A'..'a', with an index that is then spoilt.
  std::string indexed(33, '\0');
  // The inputs are stored from last to first: 'a' (65 + 32 = 97) is written first and 'A' last,
  // while the index counts 'A' as position 0.
  for (int i = 0; i < 33; ++i) indexed.push_back(static_cast<char>('A' + 32 - i));
  // An entry of 255 means that no transition has this input, so each entry starts out that way.
  std::string wrong(256, '\xFF');
  for (int i = 0; i < 33; ++i) wrong['A' + i] = static_cast<char>(i);
  // The right position for 'A' is 0, so the index now points at another input's transition.
  wrong['A'] = 3;
  const std::vector<Case> cases = {
      {"delta below the header", bytes_of({0x20, 0x10, 0x85}), "target outside"},
      {"two-byte delta below the header", bytes_of({0x00, 0x01, 0x20, 0x85}), "target outside"},
      {"delta size 0", bytes_of({0x00, 0x00, 0x85}), "delta size 0"},
      {"delta size 9", bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x85}), "delta size 9"},
      {"output values", bytes_of({0x00, 0x11, 0x85}), "output values"},
      {"sizes byte in the header", bytes_of({0x85}), "sizes byte outside"},
      {"written-out input in the header", bytes_of({0x80}), "input byte outside"},
      {"to a previous node that is the header", bytes_of({0xC5}), "no node before it"},
      {"count beyond the nodes", count_too_big, "outside the nodes"},
      {"any-node delta below the header", bytes_of({0x30, 'a', 0x10, 0x01}), "target outside"},
      {"index disagrees", indexed + wrong + bytes_of({0x10, 0x21}), "index does not match"},
      {"index entry neither a position nor 255", [&] {
         std::string w(256, '\xFF');
         for (int i = 0; i < 33; ++i) w['A' + i] = static_cast<char>(i);
         // The 33 transitions have positions 0 to 32, so 40 is not a position, and 'z' is not
         // among the inputs.
         w['z'] = 40;
         return indexed + w + bytes_of({0x10, 0x21});
       }(), "index does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The root address is that of the last node byte: three bytes of nodes give 16 + 3 - 1 = 18.
    auto set = KnownSet::from_bytes(v3_file(c.nodes, 16 + c.nodes.size() - 1));
    ASSERT_FALSE(set.ok());
    EXPECT_NE(set.error().message.find(c.error), std::string::npos) << set.error().message;
  }
  // A broken node below a sound root is found too.
  std::string deep = bytes_of({0x00, 0x13, 0x85, 0xC5});  // output size in the node after the root
  // The four bytes lie at 16 to 19. The root at 19 is sound, and the error names 18, which shows
  // that the check goes on from the root to the nodes it leads to.
  auto set = KnownSet::from_bytes(v3_file(deep, 19));
  ASSERT_FALSE(set.ok());
  EXPECT_NE(set.error().message.find("node at 18"), std::string::npos) << set.error().message;
}

// Mixes short keys of arbitrary bytes with Cyrillic ones that share beginnings, so the damaged
// file contains nodes of different shapes. The fixed seed gives the same file on each run.
std::set<std::string> mixed_keys() {
  std::set<std::string> keys;
  std::mt19937 rng(7);
  const auto all = byte_letters(0, 255);
  const std::vector<std::string> cyrillic = {"а", "б", "в", "г", "д", "е"};
  for (int i = 0; i < 300; ++i) keys.insert(random_key(rng, all, 3));
  for (int i = 0; i < 200; ++i) keys.insert(random_key(rng, cyrillic, 5));
  return keys;
}

// Cut or damaged files are refused or read as some set; never a crash, a hang or a stray read.
TEST(KnownSet, SurvivesTruncatedAndBitFlippedFiles) {
  const auto keys = mixed_keys();
  const std::string good = file_of(keys);
  auto probe = [&](const std::string& bytes) {
    auto set = KnownSet::from_bytes(bytes);
    if (!set.ok()) return false;
    // A damaged file may still be accepted, so the look-ups are run as well; their answers are
    // dropped because only their ending normally matters.
    for (const auto& key : keys) (void)set->contains(key);
    (void)set->contains(std::string(64, 'a'));
    return true;
  };
  // The sound file has to be accepted first, or the loops below could pass on refusals alone.
  ASSERT_TRUE(probe(good));
  for (std::size_t size = 0; size < good.size(); ++size) probe(good.substr(0, size));
  // One bit is flipped at a time in a fresh copy, so damage does not add up. The number of probes
  // is eight times the file size, and each reads the whole set of keys, so a larger set slows this
  // test quickly.
  for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::string flipped = good;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    probe(flipped);
  }
}

}  // namespace
}  // namespace qz
