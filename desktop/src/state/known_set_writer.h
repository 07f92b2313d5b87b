#pragma once
// Writes the known-word set file in one pass over keys given in ascending byte order.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "state/crc32c.h"

namespace qz {

// Where the writer's bytes go, in pieces of at most 8 KiB.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(std::string_view bytes) = 0;
};

class StringSink final : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return ok_status();
  }
  std::string text;
};

class KnownSetWriter {
 public:
  explicit KnownSetWriter(ByteSink& sink);
  ~KnownSetWriter();
  KnownSetWriter(const KnownSetWriter&) = delete;
  KnownSetWriter& operator=(const KnownSetWriter&) = delete;

  // Writes the header.
  Status start();
  // Adds a key; an equal key is skipped, a smaller one is an error naming both keys.
  Status insert(std::string_view key);
  // Writes the remaining nodes, the root and the trailer, and flushes.
  Status finish();

  std::uint64_t key_count() const { return key_count_; }

 private:
  struct Transition {
    std::uint8_t input;
    std::uint64_t target;
    bool operator==(const Transition&) const = default;
  };
  struct Node {
    bool final = false;
    std::vector<Transition> transitions;
  };
  class NodeTable;

  std::uint64_t finish_node(const Node& node);
  void write_node(const Node& node);
  void put(std::string_view bytes);
  void put_u64(std::uint64_t value);
  void flush();

  ByteSink& sink_;
  std::array<char, 8192> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t position_ = 0;  // bytes written so far, buffered ones included
  Crc32c crc_;
  std::string scratch_;
  std::vector<Node> path_;  // unfinished nodes of the previous key, root first
  std::string previous_;
  bool have_previous_ = false;
  std::uint64_t key_count_ = 0;
  std::unique_ptr<NodeTable> table_;
  Status status_ = ok_status();  // the first write failure sticks
};

// The whole file for keys in ascending order (equal neighbours are skipped).
Result<std::string> known_set_bytes(const std::vector<std::string>& keys);

}  // namespace qz
