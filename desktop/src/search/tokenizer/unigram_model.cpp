// Unigram language model: the best-scoring segmentation over the vocabulary (Viterbi), with
// unknown runs fused and optional byte fallback.

#include <cmath>

#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/model.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

// Set below the lowest piece score for an unknown character: with a minimum of -12.5 it scores
// -22.5, so known pieces win where they can.
constexpr double kUnknownPenalty = 10.0;

// Byte trie over the pieces for prefix search.
class PieceTrie {
 public:
  // Node 0 is the root, and both walks start there without testing that it exists.
  PieceTrie() : nodes_(1) {}
  void insert(std::string_view key, std::uint32_t id) {
    std::size_t node = 0;
    for (unsigned char c : key) {
      auto& children = nodes_[node].children;
      // Children stay sorted by byte because a new one is inserted at the position lower_bound
      // returns; prefixes() relies on that order for its own search.
      auto it = std::lower_bound(children.begin(), children.end(), c,
                                 [](const std::pair<unsigned char, std::size_t>& e, unsigned char v) { return e.first < v; });
      if (it == children.end() || it->first != c) {
        const std::size_t created = nodes_.size();
        it = children.insert(it, {c, created});
        // Growing nodes_ may move the nodes, which leaves the reference `children` dangling. `it`
        // stays usable, since moving a vector keeps its element buffer.
        nodes_.emplace_back();
      }
      node = it->second;
    }
    nodes_[node].id = id;
  }
  // Calls f(length, id) for every piece that starts the text, shortest first.
  template <class F>
  void prefixes(std::string_view text, F&& f) const {
    std::size_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const auto& children = nodes_[node].children;
      auto it = std::lower_bound(children.begin(), children.end(), c,
                                 [](const std::pair<unsigned char, std::size_t>& e, unsigned char v) { return e.first < v; });
      if (it == children.end() || it->first != c) return;
      node = it->second;
      // Tested only after a byte is consumed, so a match is at least one byte long and an empty
      // piece stored at the root is not reported.
      if (nodes_[node].id) f(i + 1, *nodes_[node].id);
    }
  }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, std::size_t>> children;
    std::optional<std::uint32_t> id;
  };
  // Nodes name their children by index, which stays right when this vector reallocates.
  std::vector<Node> nodes_;
};

// A piece's id is its index in pieces_; ids_ and trie_ are both filled from that list by the
// constructor. tokenize() keeps its working state in locals.
class UnigramModel final : public Model {
 public:
  UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<std::uint32_t> unk_id, bool byte_fallback)
      : pieces_(std::move(pieces)), unk_id_(unk_id), byte_fallback_(byte_fallback) {
    min_score_ = pieces_.empty() ? 0.0 : pieces_[0].second;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const auto id = static_cast<std::uint32_t>(i);
      ids_[pieces_[i].first] = id;  // a repeated piece keeps its last id
      trie_.insert(pieces_[i].first, id);
      min_score_ = std::min(min_score_, pieces_[i].second);
    }
  }

  // The forward pass stores in best[e] the best segmentation of the first e bytes; the walk back
  // from the end then recovers its spans. With a = -1, b = -2 and ab = -2.5, "ab" reaches offset 2
  // with -2.5, and the later a+b at -3 does not replace it. Ids are appended only after the
  // forward pass, so its error leaves `ids` as it was.
  Status tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const override {
    struct Node {
      std::uint32_t id = 0;
      double score = 0.0;
      // Empty until some piece ends at this offset; a score of 0.0 alone would not show that.
      std::optional<std::size_t> starts_at;
    };
    const std::size_t size = word.size();
    std::vector<Node> best(size + 1);
    const double unk_score = min_score_ - kUnknownPenalty;
    std::size_t start = 0;
    while (start < size) {
      const double here = best[start].score;
      std::size_t char_len = 1;
      decode_utf8_at(word, start, char_len);
      bool has_single = false;
      trie_.prefixes(word.substr(start), [&](std::size_t len, std::uint32_t id) {
        Node& target = best[start + len];
        const double candidate = pieces_[id].second + here;
        // Strictly greater, so on a tie the candidate found first stays: the one with the earlier
        // start, hence the longer last piece.
        if (!target.starts_at || candidate > target.score) {
          target.score = candidate;
          target.starts_at = start;
          target.id = id;
        }
        if (len == char_len) has_single = true;
      });
      // Only a piece of exactly this one character counts, not a longer match. Either it or the
      // unknown step reaches the next character, so best[start] is filled whenever the loop gets
      // there.
      if (!has_single) {
        if (!unk_id_) return Error{"Unigram error: Encountered an unknown token but `unk_id` is missing"};
        Node& target = best[start + char_len];
        const double candidate = unk_score + here;
        if (!target.starts_at || candidate > target.score) {
          target.score = candidate;
          target.starts_at = start;
          target.id = *unk_id_;
        }
      }
      start += char_len;
    }
    // Walk back; runs of unknown pieces fuse into one.
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // reversed
    std::size_t end = size;
    constexpr std::size_t kNoRun = std::string_view::npos;
    std::size_t unk_run_end = kNoRun;
    while (end > 0) {
      const Node& node = best[end];
      const std::size_t begin = *node.starts_at;
      if (unk_id_ && node.id == *unk_id_) {
        if (unk_run_end == kNoRun) unk_run_end = end;
      } else {
        // The previous step set `end` to the start of the unknown run, so the run is [end,
        // unk_run_end). With a known piece at 0-2 and unknowns at 2-3 and 3-4, this adds (2, 4),
        // then (0, 2).
        if (unk_run_end != kNoRun) spans.emplace_back(end, unk_run_end), unk_run_end = kNoRun;
        spans.emplace_back(begin, end);
      }
      end = begin;
    }
    // A run that reaches the front of the word has no known piece before it to close it.
    if (unk_run_end != kNoRun) spans.emplace_back(0, unk_run_end);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      const std::string_view piece = word.substr(it->first, it->second - it->first);
      // Spans are looked up by text, so a fused run is tried as a whole first. If that fails it is
      // spelled in byte tokens when fallback is on, and otherwise becomes a single unknown id.
      if (auto found = ids_.find(piece); found != ids_.end()) {
        ids.push_back(found->second);
        continue;
      }
      if (byte_fallback_ && append_byte_tokens(ids_, piece, ids)) continue;
      if (!unk_id_) return Error{"Unigram error: Encountered an unknown token but `unk_id` is missing"};
      ids.push_back(*unk_id_);
    }
    return ok_status();
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override {
    if (auto it = ids_.find(token); it != ids_.end()) return it->second;
    return std::nullopt;
  }
  // Repeated pieces count each time, so this can exceed the number of distinct strings in ids_.
  std::size_t vocab_size() const override { return pieces_.size(); }

 private:
  std::vector<std::pair<std::string, double>> pieces_;
  Vocab ids_;
  PieceTrie trie_;
  std::optional<std::uint32_t> unk_id_;
  bool byte_fallback_;
  double min_score_ = 0.0;
};

}  // namespace

Result<ModelPtr> unigram_from_json(const Json& json) {
  constexpr std::string_view where = "Unigram model";
  auto vocab = json.find("vocab");
  if (vocab == json.end() || !vocab->is_array()) return Error{"Unigram model: member `vocab` must be an array"};
  std::vector<std::pair<std::string, double>> pieces;
  pieces.reserve(vocab->size());
  for (const auto& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
      return Error{"Unigram model: vocabulary entries must be [piece, score]"};
    }
    pieces.emplace_back(entry[0].get<std::string>(), entry[1].get<double>());
  }
  auto unk_id = json_fields::get_optional_uint(json, where, "unk_id");
  // Two layers: the Result fails when the member cannot be read, while *unk_id is empty when no
  // unknown id is given. The latter is accepted, and tokenize() then fails on a character it
  // cannot cover.
  if (!unk_id) return unk_id.error();
  auto byte_fallback = json_fields::get_bool(json, where, "byte_fallback", false);
  if (!byte_fallback) return byte_fallback.error();
  if (*unk_id) {
    if (pieces.empty()) return Error{"Unigram error: The vocabulary is empty but at least <unk> is needed"};
    // Ids run from 0 to pieces.size() - 1, so an id equal to the size is refused too. The test
    // comes before the narrowing to 32 bits.
    if (**unk_id >= pieces.size()) return Error{"Unigram error: The `unk_id` is larger than vocabulary size"};
  }
  std::optional<std::uint32_t> unk;
  if (*unk_id) unk = static_cast<std::uint32_t>(**unk_id);
  return ModelPtr(std::make_shared<UnigramModel>(std::move(pieces), unk, *byte_fallback));
}

}  // namespace qz::search
