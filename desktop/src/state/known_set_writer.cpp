/*
 * Builds an automaton of the keys as they arrive and streams it to the sink, children before
 * parents, so a node's targets are addresses already written. insert keeps only the latest key's
 * nodes open in path_; when the next key diverges, the nodes below the shared prefix go through
 * finish_node, which reuses an equal node from the table or has write_node encode a new one.
 * Output passes through put, which keeps checksum, position and buffer in step. The calls must run
 * start, insert in ascending order, then finish.
 */
#include "state/known_set_writer.h"

#include <algorithm>
#include <cstring>

#include "state/known_set_format.h"

namespace qz {

using namespace known_set;

namespace {

// A key for an error message: control bytes and bytes outside UTF-8 sequences as \xNN.
std::string describe_key(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "«";
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(static_cast<char>(byte));
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  out += "»";
  return out;
}

}  // namespace

// Remembers written nodes so that an equal node is written once. The table grows with the set up
// to a fixed number of slots; past that the newest node replaces the one in its slot, which keeps
// memory bounded on long word lists.
class KnownSetWriter::NodeTable {
 public:
  // The size must stay a power of two because slot_of masks with size - 1; doubling from 64
  // reaches this limit exactly.
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 18;

  // The address of an equal node written earlier, or 0.
  std::uint64_t find(const Node& node) const {
    const Entry& entry = entries_[slot_of(hash(node))];
    // The whole node is compared, so a hash collision costs only a second copy of a node and never
    // yields a wrong target.
    if (entry.address != 0 && entry.final == node.final && entry.transitions == node.transitions) {
      return entry.address;
    }
    return 0;
  }

  void remember(const Node& node, std::uint64_t address) {
    // Grows at three quarters full: with 64 slots, once 48 are used.
    if (used_ * 4 >= entries_.size() * 3 && entries_.size() < kMaxSlots) grow();
    const std::uint64_t h = hash(node);
    Entry& entry = entries_[slot_of(h)];
    if (entry.address == 0) ++used_;
    entry.final = node.final;
    entry.transitions = node.transitions;
    entry.address = address;
    // Kept so that grow can place the entry again without rehashing its transitions.
    entry.hash = h;
  }

 private:
  struct Entry {
    bool final = false;
    std::vector<Transition> transitions;
    std::uint64_t address = 0;  // 0: empty slot
    std::uint64_t hash = 0;
  };

  std::size_t slot_of(std::uint64_t h) const { return static_cast<std::size_t>(h) & (entries_.size() - 1); }

  void grow() {
    std::vector<Entry> old(entries_.size() * 2);
    old.swap(entries_);
    used_ = 0;
    for (Entry& entry : old) {
      if (entry.address == 0) continue;
      // Entries from different slots differ in their low hash bits, so no two of them meet in the
      // doubled table.
      Entry& slot = entries_[slot_of(entry.hash)];
      if (slot.address == 0) ++used_;
      slot = std::move(entry);
    }
  }

  static std::uint64_t hash(const Node& node) {
    std::uint64_t h = node.final ? 0x9E3779B97F4A7C15ull : 0xC2B2AE3D27D4EB4Full;
    for (const Transition& t : node.transitions) {
      h = (h ^ t.input) * 0x100000001B3ull;
      h = (h ^ t.target) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    // Folds the high bits into the low ones, the only bits slot_of looks at.
    return h ^ (h >> 32);
  }

  std::vector<Entry> entries_ = std::vector<Entry>(64);
  std::size_t used_ = 0;
};

KnownSetWriter::KnownSetWriter(ByteSink& sink) : sink_(sink), table_(std::make_unique<NodeTable>()) {}

// Defined here because unique_ptr needs the complete NodeTable to delete it, and the header only
// declares that class.
KnownSetWriter::~KnownSetWriter() = default;

Status KnownSetWriter::start() {
  put_u64(kVersion);
  put_u64(kKindSet);
  // The single empty node is the root. A non-empty path_ also marks the set as started; finish
  // clears it, so later inserts are refused.
  path_.assign(1, Node{});
  return status_;
}

Status KnownSetWriter::insert(std::string_view key) {
  if (!status_) return status_;
  if (path_.empty()) return Error{"the set is not started or already finished"};
  if (have_previous_) {
    if (key == previous_) return ok_status();
    // string_view compares chars as unsigned bytes; a proper prefix sorts first.
    if (key < previous_) {
      return Error{"ключ " + describe_key(key) + " стоит после " + describe_key(previous_) +
                   ": строки должны идти по возрастанию байтов"};
    }
  }
  // Length of the prefix shared with the previous key. After "car", the key "cat" gives 2: path_
  // holds four nodes, the loop below closes the one behind 'r', and 't' is then added to the node
  // behind "ca".
  const std::size_t common =
      have_previous_ ? static_cast<std::size_t>(std::mismatch(key.begin(), key.end(), previous_.begin(), previous_.end()).first - key.begin())
                     : 0;
  // Nodes below the common prefix belong to the previous key alone and are complete.
  while (path_.size() > common + 1) {
    Node done = std::move(path_.back());
    path_.pop_back();
    // The closed node always hangs on its parent's last transition, whose target was a placeholder
    // until this point.
    path_.back().transitions.back().target = finish_node(done);
  }
  for (std::size_t i = common; i < key.size(); ++i) {
    path_.back().transitions.push_back({static_cast<std::uint8_t>(key[i]), 0});
    path_.emplace_back();
  }
  path_.back().final = true;
  previous_.assign(key);
  have_previous_ = true;
  ++key_count_;
  return status_;
}

Status KnownSetWriter::finish() {
  if (!status_) return status_;
  if (path_.empty()) return Error{"the set is not started or already finished"};
  while (path_.size() > 1) {
    Node done = std::move(path_.back());
    path_.pop_back();
    path_.back().transitions.back().target = finish_node(done);
  }
  // An empty set still writes its root: three bytes after the 16-byte header, so the root address
  // is 18. A set holding only the empty key gets root 0 and no node bytes.
  const std::uint64_t root = finish_node(path_.front());
  path_.clear();
  put_u64(key_count_);
  put_u64(root);
  // Taken before the checksum's own bytes go through put, so it covers the header, nodes, key
  // count and root address.
  const std::uint32_t checksum = mask_checksum(crc_.value());
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((checksum >> (8 * i)) & 0xFFu);
  put(std::string_view(bytes, 4));
  flush();
  return status_;
}

std::uint64_t KnownSetWriter::finish_node(const Node& node) {
  // Address 0 stands for a final node without transitions, which needs no bytes. No written node
  // can have it, since the header comes first; the table relies on this too when 0 marks an empty
  // slot.
  if (node.final && node.transitions.empty()) return 0;
  if (const std::uint64_t shared = table_->find(node)) return shared;
  write_node(node);
  const std::uint64_t written = position_ - 1;  // the state byte, the node's last
  table_->remember(node, written);
  return written;
}

// Encodes a node back to front: the state byte comes last and is the node's address, so a reader
// starts there and walks towards lower addresses.
void KnownSetWriter::write_node(const Node& node) {
  const std::uint64_t start = position_;
  scratch_.clear();
  auto packed = [this](std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) scratch_.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
  };
  // Targets are stored as distances back from the node's first byte. A real target lies before
  // start, so its distance is at least 1 and 0 stays free for the node without bytes.
  auto delta_of = [start](std::uint64_t target) { return target == 0 ? 0 : start - target; };
  const std::size_t n = node.transitions.size();

  if (!node.final && n == 1) {
    const Transition& only = node.transitions.front();
    const std::uint8_t code = common_code(only.input);
    // The target's state byte directly precedes this node, for example at 40 with start 41, so no
    // distance is stored.
    if (only.target != 0 && only.target + 1 == start) {
      // Code 0 means the input has no short code and needs a byte of its own.
      if (code == 0) scratch_.push_back(static_cast<char>(only.input));
      scratch_.push_back(static_cast<char>(kToPrevious | code));
    } else {
      const std::uint64_t delta = delta_of(only.target);
      const unsigned size = packed_size(delta);
      packed(delta, size);
      scratch_.push_back(static_cast<char>(size << 4));
      if (code == 0) scratch_.push_back(static_cast<char>(only.input));
      scratch_.push_back(static_cast<char>(kOneTransition | code));
    }
  } else {
    unsigned size = 0;
    // One width serves the whole node, so that a target can be found by its position; if one
    // distance needs 1 byte and another 2, both take 2.
    for (const Transition& t : node.transitions) size = std::max(size, packed_size(delta_of(t.target)));
    // Reverse order puts transition 0 nearest to the state byte, for targets and inputs alike.
    for (std::size_t i = n; i-- > 0;) packed(delta_of(node.transitions[i].target), size);
    for (std::size_t i = n; i-- > 0;) scratch_.push_back(static_cast<char>(node.transitions[i].input));
    if (n > kIndexThreshold) {
      char index[256];
      std::memset(index, kNoIndexEntry, sizeof index);
      // Maps an input byte straight to its transition's position, sparing a search in wide nodes.
      for (std::size_t i = 0; i < n; ++i) index[node.transitions[i].input] = static_cast<char>(i);
      scratch_.append(index, sizeof index);
    }
    scratch_.push_back(static_cast<char>(size << 4));
    // A count outside the range kept in the state byte gets its own byte, zero included, because
    // zero bits in the state mean that this byte is present. 256 does not fit and is written as 1.
    if (n == 0 || n >= kCountByteFrom) scratch_.push_back(static_cast<char>(n == 256 ? 1 : n));
    std::uint8_t state = node.final ? kFinalFlag : 0;
    if (n >= 1 && n < kCountByteFrom) state |= static_cast<std::uint8_t>(n);
    scratch_.push_back(static_cast<char>(state));
  }
  put(scratch_);
}

void KnownSetWriter::put(std::string_view bytes) {
  crc_.update(bytes);
  position_ += bytes.size();
  while (!bytes.empty()) {
    const std::size_t room = buffer_.size() - buffered_;
    const std::size_t take = std::min(room, bytes.size());
    std::memcpy(buffer_.data() + buffered_, bytes.data(), take);
    buffered_ += take;
    bytes.remove_prefix(take);
    // Flushing as soon as the buffer fills leaves room for the next round, so each pass of the
    // loop makes progress.
    if (buffered_ == buffer_.size()) flush();
  }
}

void KnownSetWriter::put_u64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  put(std::string_view(bytes, 8));
}

void KnownSetWriter::flush() {
  if (buffered_ > 0 && status_) status_ = sink_.write(std::string_view(buffer_.data(), buffered_));
  // Reset even after a failure: the bytes are dropped, and put can still run to its end while
  // status_ keeps the first error.
  buffered_ = 0;
}

Result<std::string> known_set_bytes(const std::vector<std::string>& keys) {
  StringSink sink;
  KnownSetWriter writer(sink);
  if (auto s = writer.start(); !s) return s.error();
  for (const std::string& key : keys) {
    if (auto s = writer.insert(key); !s) return s.error();
  }
  if (auto s = writer.finish(); !s) return s.error();
  return std::move(sink.text);
}

}  // namespace qz
