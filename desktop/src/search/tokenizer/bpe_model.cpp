// Byte-pair merges by rank over the characters of a word.

#include <map>
#include <queue>
#include <unordered_map>

#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/model.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

struct PairHash {
  std::size_t operator()(std::uint64_t v) const noexcept { return std::hash<std::uint64_t>{}(v); }
};

// The left id fills the high 32 bits and the right id the low ones, so (1, 2) and (2, 1) are
// different keys and no two pairs share one.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// A lower rank is merged earlier; new_id is the vocabulary id of the joined token.
struct MergeRule {
  std::uint32_t rank;
  std::uint32_t new_id;
};

using MergeMap = std::unordered_map<std::uint64_t, MergeRule, PairHash>;

// Holds the vocabulary and merge rules of one model. Tokenizing keeps its working state in locals
// and changes no member.
class BpeModel final : public VocabModel {
 public:
  BpeModel(Vocab vocab, MergeMap merges, std::optional<std::string> unk, std::optional<std::string> prefix,
           std::optional<std::string> suffix, bool fuse_unk, bool byte_fallback, bool ignore_merges)
      : VocabModel(std::move(vocab)), merges_(std::move(merges)), unk_(std::move(unk)), prefix_(std::move(prefix)),
        suffix_(std::move(suffix)), fuse_unk_(fuse_unk), byte_fallback_(byte_fallback), ignore_merges_(ignore_merges) {}

  Status tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    if (word.empty()) return ok_status();
    // In this mode a word that is itself in the vocabulary is taken whole. Other words still go
    // through the character split and the merges below.
    if (ignore_merges_) {
      if (auto it = vocab_.find(word); it != vocab_.end()) {
        ids.push_back(it->second);
        return ok_status();
      }
    }
    std::vector<std::uint32_t> symbols;
    bool has_unk = false;  // an unknown symbol waits to be written (runs may fuse)
    std::uint32_t unk_id = 0;
    std::string piece;
    std::size_t pos = 0;
    while (pos < word.size()) {
      std::size_t len = 1;
      decode_utf8_at(word, pos, len);
      piece.clear();
      // The prefix goes on every character but the first, the suffix on the last one only. With
      // prefix "##" and suffix "$", "cat" is looked up as "c", "##a" and "##t$".
      if (pos > 0 && prefix_) piece += *prefix_;
      piece.append(word.substr(pos, len));
      if (pos + len == word.size() && suffix_) piece += *suffix_;
      pos += len;
      if (auto it = vocab_.find(piece); it != vocab_.end()) {
        // The pending unknown stands for earlier characters, so it has to be written before this
        // symbol.
        if (has_unk) symbols.push_back(unk_id), has_unk = false;
        symbols.push_back(it->second);
        continue;
      }
      // Bytes go in without writing a pending unknown first, as the reference library does.
      if (byte_fallback_ && append_byte_tokens(vocab_, piece, symbols)) continue;
      // With no unknown token configured, the character is left out without an error.
      if (!unk_) continue;
      // Looked up only when needed, so a missing unknown token fails just the words that need it.
      // The symbols are still local then, and ids is left untouched.
      auto unk = vocab_.find(*unk_);
      if (unk == vocab_.end()) return Error{"BPE error: Unk token `" + *unk_ + "` was not found in the vocabulary"};
      // Without fusing, each further unknown first writes the one before it. Two unknowns and a
      // known symbol give three ids, or two ids when runs are fused.
      if (has_unk && !fuse_unk_) symbols.push_back(unk_id);
      unk_id = unk->second;
      has_unk = true;
    }
    if (has_unk) symbols.push_back(unk_id);
    merge_all(symbols);
    ids.insert(ids.end(), symbols.begin(), symbols.end());
    return ok_status();
  }

 private:
  // Merges neighbours in place, always taking the lowest rank and then the leftmost pair. Symbols
  // form a linked list through prev and next, where -1 means no neighbour; a merge keeps the left
  // slot and kills the right one. Queue entries are not removed when their pair changes but are
  // checked when popped.
  void merge_all(std::vector<std::uint32_t>& symbols) const {
    const std::size_t n = symbols.size();
    if (n < 2) return;
    std::vector<std::ptrdiff_t> prev(n), next(n);
    std::vector<bool> alive(n, true);
    for (std::size_t i = 0; i < n; ++i) {
      prev[i] = static_cast<std::ptrdiff_t>(i) - 1;
      next[i] = i + 1 < n ? static_cast<std::ptrdiff_t>(i + 1) : -1;
    }
    struct Candidate {
      std::uint32_t rank;
      std::size_t pos;
      std::uint32_t new_id;
      // Together with std::greater this puts the smallest rank on top of the queue, and the
      // smallest position among equal ranks.
      bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (auto it = merges_.find(pair_key(symbols[i], symbols[i + 1])); it != merges_.end()) {
        queue.push({it->second.rank, i, it->second.new_id});
      }
    }
    while (!queue.empty()) {
      const Candidate top = queue.top();
      queue.pop();
      // Drops an entry whose left symbol was absorbed or no longer has a right neighbour.
      if (!alive[top.pos] || next[top.pos] < 0) continue;
      const auto right = static_cast<std::size_t>(next[top.pos]);
      auto it = merges_.find(pair_key(symbols[top.pos], symbols[right]));
      // The pair at this position may have changed since the entry was queued. Take a, b, c with
      // (b, c) ranked 0, (a, b) ranked 1 and (a, bc) ranked 2: once bc is made, the entry for ab
      // finds the pair (a, bc), whose result is different, and is skipped. The entry queued for
      // (a, bc) then gives abc.
      if (it == merges_.end() || it->second.new_id != top.new_id) continue;
      symbols[top.pos] = top.new_id;
      alive[right] = false;
      // Unlinks the right slot on both sides before new pairs are looked up.
      next[top.pos] = next[right];
      if (next[right] >= 0) prev[static_cast<std::size_t>(next[right])] = static_cast<std::ptrdiff_t>(top.pos);
      // The new symbol forms new pairs with its left and right neighbours; only these two can have
      // gained a rule.
      if (prev[top.pos] >= 0) {
        const auto p = static_cast<std::size_t>(prev[top.pos]);
        if (auto m = merges_.find(pair_key(symbols[p], symbols[top.pos])); m != merges_.end()) {
          queue.push({m->second.rank, p, m->second.new_id});
        }
      }
      if (next[top.pos] >= 0) {
        const auto nx = static_cast<std::size_t>(next[top.pos]);
        if (auto m = merges_.find(pair_key(symbols[top.pos], symbols[nx])); m != merges_.end()) {
          queue.push({m->second.rank, top.pos, m->second.new_id});
        }
      }
    }
    // Closes the gaps while keeping the order. The write index never passes the read index, so no
    // unread symbol is overwritten.
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (alive[i]) symbols[out++] = symbols[i];
    }
    symbols.resize(out);
  }

  MergeMap merges_;
  std::optional<std::string> unk_, prefix_, suffix_;
  bool fuse_unk_, byte_fallback_, ignore_merges_;
};

Result<std::vector<std::pair<std::string, std::string>>> merges_from_json(const Json& json) {
  std::vector<std::pair<std::string, std::string>> merges;
  if (json.is_null()) return merges;
  if (!json.is_array()) return Error{"BPE model: member `merges` must be an array"};
  std::size_t line = 0;
  for (const auto& m : json) {
    if (m.is_string()) {
      const auto text = m.get<std::string>();
      // Version lines are neither merges nor counted, so the number in the error below counts
      // merges only.
      if (text.starts_with("#version")) continue;
      ++line;
      const auto space = text.find(' ');
      // Exactly one space is accepted, since with two the border between the parts would be
      // unclear.
      if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos) {
        return Error{"BPE error: Merges text file invalid at line " + std::to_string(line)};
      }
      merges.emplace_back(text.substr(0, space), text.substr(space + 1));
    } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
      // The array form is not split, so its parts may contain spaces.
      ++line;
      merges.emplace_back(m[0].get<std::string>(), m[1].get<std::string>());
    } else {
      return Error{"BPE model: a merge must be \"a b\" or [a, b]"};
    }
  }
  return merges;
}

}  // namespace

Result<ModelPtr> bpe_from_json(const Json& json) {
  namespace jf = json_fields;
  constexpr std::string_view where = "BPE model";
  auto vocab = vocab_from_json(json, where);
  if (!vocab) return vocab.error();
  auto merges = merges_from_json(json.value("merges", Json()));
  if (!merges) return merges.error();
  auto unk = jf::get_optional_string(json, where, "unk_token");
  auto prefix = jf::get_optional_string(json, where, "continuing_subword_prefix");
  auto suffix = jf::get_optional_string(json, where, "end_of_word_suffix");
  auto fuse_unk = jf::get_bool(json, where, "fuse_unk", false);
  auto byte_fallback = jf::get_bool(json, where, "byte_fallback", false);
  auto ignore_merges = jf::get_bool(json, where, "ignore_merges", false);
  if (!unk) return unk.error();
  if (!prefix) return prefix.error();
  if (!suffix) return suffix.error();
  if (!fuse_unk) return fuse_unk.error();
  if (!byte_fallback) return byte_fallback.error();
  if (!ignore_merges) return ignore_merges.error();
  if (auto d = json.find("dropout"); d != json.end() && !d->is_null()) {
    if (!d->is_number() || d->get<double>() < 0.0 || d->get<double>() > 1.0) {
      return Error{"BPE error: Dropout should be between 0 and 1, inclusive"};
    }
  }
  const std::size_t prefix_len = *prefix ? (*prefix)->size() : 0;
  MergeMap map;
  // The position in the list is the rank, so the order of the merges sets their priority.
  for (std::size_t rank = 0; rank < merges->size(); ++rank) {
    const auto& [a, b] = (*merges)[rank];
    auto ia = vocab->find(a);
    if (ia == vocab->end()) return Error{"BPE error: Merge token `" + a + "` out of vocabulary"};
    auto ib = vocab->find(b);
    if (ib == vocab->end()) return Error{"BPE error: Merge token `" + b + "` out of vocabulary"};
    // Keeps the substr below within the token; a start past its end would throw.
    if (b.size() < prefix_len) return Error{"BPE error: Merge token `" + b + "` is shorter than the subword prefix"};
    // The right part loses its prefix inside the joined token: with "##", "un" and "##do" give
    // "undo".
    const std::string joined = a + b.substr(prefix_len);
    auto ij = vocab->find(joined);
    if (ij == vocab->end()) return Error{"BPE error: Merge token `" + joined + "` out of vocabulary"};
    // A pair listed twice keeps its last rank.
    map[pair_key(ia->second, ib->second)] = {static_cast<std::uint32_t>(rank), ij->second};
  }
  return ModelPtr(std::make_shared<BpeModel>(std::move(*vocab), std::move(map), std::move(*unk), std::move(*prefix),
                                             std::move(*suffix), *fuse_unk, *byte_fallback, *ignore_merges));
}

}  // namespace qz::search
