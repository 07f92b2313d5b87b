#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/crc32c.h"
#include "state/known_set_format.h"
#include "state/known_set_writer.h"
#include "state/known_set_test_util.h"

namespace qz {
namespace {

using testing::append_u32;
using testing::bytes_of;
using testing::set_file_body;

std::string written(const std::vector<std::string>& keys) {
  auto bytes = known_set_bytes(keys);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
  return bytes.ok() ? *bytes : std::string();
}

std::string with_checksum(std::string body) {
  append_u32(body, known_set::mask_checksum(crc32c(body)));
  return body;
}

TEST(Crc32c, MatchesTheCastagnoliCheckValues) {
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(crc32c(""), 0u);
  EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8A9136AAu);
  Crc32c split;
  split.update("1234");
  split.update("56789");
  EXPECT_EQ(split.value(), 0xE3069283u);
}

// Whole files, checksum included, worked out by hand from the layout.
TEST(KnownSetWriter, WritesTheSmallestSetsByteForByte) {
  const std::string single_a = bytes_of({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                         0x00, 0x10, 0x85,                                //
                                         1, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0,  //
                                         0x57, 0x1b, 0xef, 0x2a});
  EXPECT_EQ(written({"a"}), single_a);

  const std::string empty = bytes_of({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                      0x00, 0x00, 0x00,                                //
                                      0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0,  //
                                      0x54, 0x6b, 0x2d, 0x0f});
  EXPECT_EQ(written({}), empty);
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> keys;
  std::string nodes;
  std::uint64_t key_count;
  std::uint64_t root;
};

TEST(KnownSetWriter, LaysOutEachNodeKind) {
  const std::vector<LayoutCase> cases = {
      // "я" is D1 8F: bytes without a short code are written out.
      {"cyrillic", {"я"}, bytes_of({0x00, 0x10, 0x8F, 0x80, 0xD1, 0xC0}), 1, 21},
      // After "a" one transition to the empty final node; the root needs two.
      {"ab b", {"ab", "b"}, bytes_of({0x00, 0x10, 0x9A, 0x00, 0x01, 'b', 'a', 0x10, 0x02}), 2, 24},
      // A final node with a transition; the root points at the node just before it.
      {"a ab", {"a", "ab"}, bytes_of({0x00, 'b', 0x10, 0x41, 0xC5}), 2, 20},
      // The node after "c" equals the one after "a" and is not written again.
      {"ab cb", {"ab", "cb"}, bytes_of({0x00, 0x10, 0x9A, 0x01, 0x01, 'c', 'a', 0x10, 0x02}), 2, 24},
      // Repeated keys are skipped and not counted.
      {"a a", {"a", "a"}, bytes_of({0x00, 0x10, 0x85}), 1, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.keys), with_checksum(set_file_body(c.nodes, c.key_count, c.root)));
  }
}

// Single-byte keys spread over the byte range: the root has n transitions to the empty final node.
TEST(KnownSetWriter, WideNodesCarryIndexAndCountByte) {
  for (const unsigned n : {32u, 33u, 63u, 64u, 85u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    for (unsigned i = 0; i < n; ++i) keys.push_back(std::string(1, static_cast<char>(i * 3)));
    std::string nodes(n, '\0');  // deltas, one byte each
    for (unsigned i = n; i-- > 0;) nodes.push_back(static_cast<char>(i * 3));
    if (n > 32) {
      std::string index(256, '\xFF');
      for (unsigned i = 0; i < n; ++i) index[i * 3] = static_cast<char>(i);
      nodes += index;
    }
    nodes.push_back(0x10);
    if (n >= 64) nodes.push_back(static_cast<char>(n));
    nodes.push_back(static_cast<char>(n >= 64 ? 0 : n));
    EXPECT_EQ(written(keys), with_checksum(set_file_body(nodes, n, 16 + nodes.size() - 1)));
  }
}

// "ab", "b" + every byte, "cb": a node of 256 transitions, and a root whose deltas need two bytes.
TEST(KnownSetWriter, FullNodeAndTwoByteDeltas) {
  std::vector<std::string> keys = {"ab"};
  for (int b = 0; b < 256; ++b) keys.push_back(std::string("b") + static_cast<char>(b));
  keys.push_back("cb");

  std::string nodes = bytes_of({0x00, 0x10, 0x9A});  // after "a" and after "c", address 18
  std::string full(256, '\0');
  for (int b = 255; b >= 0; --b) full.push_back(static_cast<char>(b));
  for (int b = 0; b < 256; ++b) full.push_back(static_cast<char>(b));  // index
  full += bytes_of({0x10, 0x01, 0x00});                                // count 256 is written as 1
  nodes += full;                                                       // address 18 + 771 = 789
  // Root at 790: "c" and "a" lead 772 = 0x304 bytes back, "b" one byte back.
  nodes += bytes_of({0x04, 0x03, 0x01, 0x00, 0x04, 0x03, 'c', 'b', 'a', 0x20, 0x03});
  EXPECT_EQ(written(keys), with_checksum(set_file_body(nodes, 258, 800)));
}

TEST(KnownSetWriter, RefusesKeysOutOfOrder) {
  struct Case {
    std::vector<std::string> keys;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"в", "б"}, "ключ «б» стоит после «в»: строки должны идти по возрастанию байтов"},
      {{"ab", "a"}, "ключ «a» стоит после «ab»: строки должны идти по возрастанию байтов"},  // a prefix sorts first
      {{"a", "b", "b", "a"}, "ключ «a» стоит после «b»: строки должны идти по возрастанию байтов"},
      {{"b\r", "a\t"}, "ключ «a\\x09» стоит после «b\\x0D»: строки должны идти по возрастанию байтов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto bytes = known_set_bytes(c.keys);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message, c.message);
  }
  // Bytes compare unsigned: 0x80 follows 0x7F.
  EXPECT_TRUE(known_set_bytes({"\x7f", "\x80"}).ok());
  EXPECT_FALSE(known_set_bytes({"\x80", "\x7f"}).ok());
}

class PieceSink final : public ByteSink {
 public:
  explicit PieceSink(std::size_t fail_after) : fail_after_(fail_after) {}
  Status write(std::string_view bytes) override {
    if (pieces.size() == fail_after_) return Error{"disk full"};
    pieces.emplace_back(bytes);
    return ok_status();
  }
  std::vector<std::string> pieces;

 private:
  std::size_t fail_after_;
};

// Random words: few shared suffixes, so the file spans several buffers.
std::vector<std::string> many_keys() {
  std::mt19937 rng(42);
  std::set<std::string> keys;
  while (keys.size() < 3000) {
    std::string key;
    for (int i = 0; i < 12; ++i) key.push_back(static_cast<char>('a' + rng() % 26));
    keys.insert(key);
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

TEST(KnownSetWriter, StreamsThroughItsBufferAndReportsSinkFailures) {
  PieceSink sink(SIZE_MAX);
  KnownSetWriter writer(sink);
  ASSERT_TRUE(writer.start().ok());
  for (const auto& key : many_keys()) ASSERT_TRUE(writer.insert(key).ok());
  ASSERT_TRUE(writer.finish().ok());
  ASSERT_GT(sink.pieces.size(), 2u);
  std::string joined;
  for (const auto& piece : sink.pieces) {
    EXPECT_LE(piece.size(), 8192u);
    joined += piece;
  }
  EXPECT_EQ(joined, *known_set_bytes(many_keys()));

  PieceSink failing(1);
  KnownSetWriter broken(failing);
  ASSERT_TRUE(broken.start().ok());
  Status status = ok_status();
  for (const auto& key : many_keys()) {
    status = broken.insert(key);
    if (!status) break;
  }
  if (status) status = broken.finish();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "disk full");
}

}  // namespace
}  // namespace qz
