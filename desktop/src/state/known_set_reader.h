#pragma once
// Reads the known-word set file and answers membership. Opening checks the frame and every node
// that the root reaches, so a corrupt or truncated file is refused instead of being misread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz {

class KnownSet {
 public:
  static Result<KnownSet> open(const std::filesystem::path& path);
  static Result<KnownSet> from_bytes(std::string bytes);

  bool contains(std::string_view key) const;

  std::uint64_t version() const { return version_; }
  std::uint64_t kind() const { return kind_; }
  std::uint64_t key_count() const { return key_count_; }
  std::uint64_t root_address() const { return root_; }
  // The stored checksum (version 3 only); kept, not verified.
  std::optional<std::uint32_t> checksum() const { return checksum_; }

 private:
  struct Node;

  KnownSet() = default;
  Result<Node> read_node(std::uint64_t address) const;
  std::uint8_t input_at(const Node& node, unsigned position) const;
  // The target of the transition at `position`; nothing when it would leave the node area.
  std::optional<std::uint64_t> target_at(const Node& node, unsigned position) const;
  // The position of the transition with this input, or nothing.
  std::optional<unsigned> find(const Node& node, std::uint8_t input) const;
  Status check_nodes() const;

  std::string bytes_;
  std::uint64_t nodes_end_ = 0;  // first byte after the node area
  std::uint64_t version_ = 0;
  std::uint64_t kind_ = 0;
  std::uint64_t key_count_ = 0;
  std::uint64_t root_ = 0;
  std::optional<std::uint32_t> checksum_;
};

}  // namespace qz
