/*
 * Looks up keys in a finite-state automaton stored as bytes, without unpacking it. from_bytes
 * reads the header and trailer, then check_nodes walks the nodes reachable from the root once, so
 * damage there is reported on opening instead of during a lookup. contains then follows one
 * transition per key byte: read_node decodes the node at an address, find locates the byte and
 * target_at gives the next address. Nodes are addressed by their last byte and point to lower
 * addresses; address 0 stands for the final state without transitions, which has no bytes.
 */
#include "state/known_set_reader.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/file_bytes.h"
#include "common/utf8.h"
#include "state/known_set_format.h"

namespace qz {

using namespace known_set;

namespace {

// Does not check the range: callers make sure that offset + size lies within bytes and that size
// is at most 8. Bytes 2C 01 with size 2 give 0x012C, which is 300.
std::uint64_t read_le(std::string_view bytes, std::uint64_t offset, unsigned size) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

Error corrupt(std::uint64_t address, const std::string& what) {
  return Error{"known-word set: node at " + std::to_string(address) + ": " + what};
}

}  // namespace

// A decoded node: offsets into bytes_ rather than copies, so it is of use only with the set it was
// read from. Its bytes run from start up to address.
struct KnownSet::Node {
  std::uint64_t address = 0;  // its state byte
  std::uint64_t start = 0;    // its first byte; deltas count from here
  bool final = false;
  bool one = false;           // one of the two one-transition kinds
  unsigned count = 0;         // transitions
  // One-transition kinds:
  std::uint8_t input = 0;
  std::uint64_t target = 0;
  // Any transitions:
  unsigned delta_size = 0;
  std::uint64_t inputs = 0;  // input bytes, the last transition's first
  std::uint64_t index = 0;   // the 256-byte index, 0 when absent
};

Result<KnownSet> KnownSet::open(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return Error{"known-word set " + path.string() + ": " + bytes.error().message};
  auto set = from_bytes(std::move(bytes).value());
  if (!set) return Error{set.error().message + " (" + path.string() + ")"};
  return set;
}

Result<KnownSet> KnownSet::from_bytes(std::string bytes) {
  KnownSet set;
  set.bytes_ = std::move(bytes);
  const std::string_view b = set.bytes_;
  if (b.size() < kMinFileSize) {
    return Error{"known-word set: " + std::to_string(b.size()) + " bytes, shorter than " + std::to_string(kMinFileSize)};
  }
  set.version_ = read_le(b, 0, 8);
  set.kind_ = read_le(b, 8, 8);
  if (set.version_ < 1 || set.version_ > kVersion) {
    return Error{"known-word set: version " + std::to_string(set.version_) + " is not 1, 2 or 3"};
  }
  // The trailer holds the key count and the root address, 8 bytes each; version 3 adds a 4-byte
  // checksum. The nodes end where it begins.
  std::uint64_t trailer = b.size() - 16;
  if (set.version_ == 3) {
    trailer = b.size() - 20;
    set.checksum_ = static_cast<std::uint32_t>(read_le(b, b.size() - 4, 4));
  }
  set.nodes_end_ = trailer;
  set.key_count_ = read_le(b, trailer, 8);
  set.root_ = read_le(b, trailer + 8, 8);
  // A root of 0 means no nodes at all: 16 bytes of header, 16 of trailer and 4 of checksum make
  // exactly the 36 of kMinFileSize. Such a set holds just the empty key.
  if (set.root_ == 0) {
    if (set.version_ != 3 || b.size() != kMinFileSize) return Error{"known-word set: root address 0 in a file with nodes"};
    return set;
  }
  if (set.root_ < kHeaderSize || set.root_ >= set.nodes_end_) {
    return Error{"known-word set: root address " + std::to_string(set.root_) + " outside the nodes"};
  }
  if (auto checked = set.check_nodes(); !checked) return checked.error();
  return set;
}

Result<KnownSet::Node> KnownSet::read_node(std::uint64_t address) const {
  if (address < kHeaderSize || address >= nodes_end_) return corrupt(address, "address outside the nodes");
  const std::string_view b = bytes_;
  auto byte = [&](std::uint64_t at) { return static_cast<std::uint8_t>(b[at]); };
  // Bytes of the node are read downwards from the state byte; none may reach into the header.
  std::uint64_t low = address;
  // low never falls below kHeaderSize, so the subtraction cannot wrap, as low - n could with a
  // large n. At low = 20, take(4) leaves 16 and take(5) fails.
  auto take = [&](std::uint64_t n) {
    if (low - kHeaderSize < n) return false;
    low -= n;
    return true;
  };

  Node node;
  node.address = address;
  const std::uint8_t state = byte(address);
  const std::uint8_t code = state & kLowBits;

  if ((state & 0x80) != 0) {
    node.one = true;
    node.count = 1;
    // Common bytes have their code in the state byte; code 0 means that the input byte is stored
    // separately below it.
    if (code != 0) {
      node.input = common_input(code);
    } else {
      if (!take(1)) return corrupt(address, "input byte outside the nodes");
      node.input = byte(low);
    }
    // This kind stores no delta: the target's state byte is the one just before this node's first
    // byte.
    if ((state & kToPrevious) == kToPrevious) {
      node.start = low;
      if (node.start - kHeaderSize < 1) return corrupt(address, "no node before it");
      node.target = node.start - 1;
      return node;
    }
    if (!take(1)) return corrupt(address, "sizes byte outside the nodes");
    const std::uint8_t sizes = byte(low);
    const unsigned size = sizes >> 4;
    if ((sizes & 0x0F) != 0) return corrupt(address, "output values in a set");
    if (size < 1 || size > 8) return corrupt(address, "delta size " + std::to_string(size));
    if (!take(size)) return corrupt(address, "delta outside the nodes");
    node.start = low;
    const std::uint64_t delta = read_le(b, low, size);
    // Delta 0 marks the final state without transitions. Other deltas count down from start and
    // may not reach into the header: with start 40, delta 24 gives address 16 and delta 25 is
    // refused.
    if (delta == 0) {
      node.target = 0;
    } else if (delta > node.start - kHeaderSize) {
      return corrupt(address, "target outside the nodes");
    } else {
      node.target = node.start - delta;
    }
    return node;
  }

  node.final = (state & kFinalFlag) != 0;
  node.count = code;
  if (code == 0) {
    if (!take(1)) return corrupt(address, "count byte outside the nodes");
    const std::uint8_t count = byte(low);
    // A byte cannot hold 256, so 1 stands for it; a real count of 1 fits in the low bits of the
    // state byte and needs no count byte. A count byte of 0 means no transitions.
    node.count = count == 1 ? 256 : count;
  }
  if (!take(1)) return corrupt(address, "sizes byte outside the nodes");
  const std::uint8_t sizes = byte(low);
  node.delta_size = sizes >> 4;
  if ((sizes & 0x0F) != 0) return corrupt(address, "output values in a set");
  // Without transitions there are no deltas, so their size is not checked.
  if (node.count > 0 && (node.delta_size < 1 || node.delta_size > 8)) {
    return corrupt(address, "delta size " + std::to_string(node.delta_size));
  }
  if (node.count > kIndexThreshold) {
    if (!take(256)) return corrupt(address, "index outside the nodes");
    node.index = low;
  }
  if (!take(node.count)) return corrupt(address, "input bytes outside the nodes");
  node.inputs = low;
  // The order of the takes is the layout read downwards: count, sizes, index, input bytes, deltas.
  // Changing it would shift the offsets that follow.
  if (!take(static_cast<std::uint64_t>(node.count) * node.delta_size)) return corrupt(address, "deltas outside the nodes");
  node.start = low;
  return node;
}

std::uint8_t KnownSet::input_at(const Node& node, unsigned position) const {
  if (node.one) return node.input;
  // Input bytes are stored in reverse: with 3 transitions, position 0 is at inputs + 2 and
  // position 2 at inputs. Deltas follow the same order.
  return static_cast<std::uint8_t>(bytes_[node.inputs + (node.count - 1 - position)]);
}

// Gives 0 for the final state without transitions and nullopt for a delta that would reach into
// the header; callers must keep the two apart.
std::optional<std::uint64_t> KnownSet::target_at(const Node& node, unsigned position) const {
  if (node.one) return node.target;
  const std::uint64_t at = node.start + static_cast<std::uint64_t>(node.count - 1 - position) * node.delta_size;
  const std::uint64_t delta = read_le(bytes_, at, node.delta_size);
  if (delta == 0) return 0;
  if (delta > node.start - kHeaderSize) return std::nullopt;
  return node.start - delta;
}

std::optional<unsigned> KnownSet::find(const Node& node, std::uint8_t input) const {
  if (node.one) return node.input == input ? std::optional<unsigned>(0) : std::nullopt;
  if (node.index != 0) {
    const unsigned position = static_cast<std::uint8_t>(bytes_[node.index + input]);
    // The input byte is compared instead of testing for kNoIndexEntry, because 255 is also a real
    // position in a node with 256 transitions.
    if (position < node.count && input_at(node, position) == input) return position;
    return std::nullopt;
  }
  for (unsigned i = 0; i < node.count; ++i) {
    if (input_at(node, i) == input) return i;
  }
  return std::nullopt;
}

bool KnownSet::contains(std::string_view key) const {
  std::uint64_t address = root_;
  for (const char c : key) {
    // Key bytes are left, but this state has no transitions, so no stored key continues this way.
    if (address == 0) return false;
    const auto node = read_node(address);
    if (!node) return false;
    const auto position = find(*node, static_cast<std::uint8_t>(c));
    if (!position) return false;
    const auto next = target_at(*node, *position);
    if (!next) return false;
    address = *next;
  }
  if (address == 0) return true;
  // A key that ends here is in the set only if the node is marked final; being a prefix of a
  // longer key is not enough. One-transition kinds are never final.
  const auto node = read_node(address);
  return node && node->final;
}

Status KnownSet::check_nodes() const {
  // Every node the root reaches, once each; targets always lie below their node.
  std::vector<bool> seen(nodes_end_, false);
  std::vector<std::uint64_t> pending{root_};
  while (!pending.empty()) {
    const std::uint64_t address = pending.back();
    pending.pop_back();
    // An address can be pending several times when nodes share a target; skipping it here keeps
    // the work to one visit per node.
    if (address == 0 || seen[address]) continue;
    seen[address] = true;
    const auto node = read_node(address);
    if (!node) return node.error();
    for (unsigned i = 0; i < node->count; ++i) {
      const auto target = target_at(*node, i);
      if (!target) return corrupt(address, "target outside the nodes");
      pending.push_back(*target);
      // Checks the index from the transitions' side. It also refuses two transitions with the same
      // input byte, since one index entry cannot hold both positions.
      if (node->index != 0 && static_cast<std::uint8_t>(bytes_[node->index + input_at(*node, i)]) != i) {
        return corrupt(address, "index does not match the input bytes");
      }
    }
    if (node->index != 0) {
      for (unsigned input = 0; input < 256; ++input) {
        const unsigned position = static_cast<std::uint8_t>(bytes_[node->index + input]);
        // Checks the index from the other side: an entry below count must lead back to its own
        // byte, and any other entry must be 255. With 40 transitions, 39 is looked up and 40 is
        // refused.
        if (position < node->count ? input_at(*node, position) != input : position != kNoIndexEntry) {
          return corrupt(address, "index does not match the input bytes");
        }
      }
    }
  }
  return ok_status();
}

}  // namespace qz
