/*
 * Moves the chunks of an article number named in the question to the front of a ranked list.
 * pin_article first looks for a number that fits the article pattern and otherwise has
 * spoken_article_number assemble one from the segments of SpokenReader. The number then selects a
 * dossier chunk or the article's chunks, which are narrowed to the kind the question names, or
 * sorted by code_order_rank when that leaves none. Without a number or a known article the ranking
 * comes back as it was.
 */
#include "search/article_pin.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <variant>

#include "common/unicode_text.h"

namespace qz::search {
namespace {

// Dot ends the number being built but not the run of numbers; Other ends both.
struct Dot {};
struct Other {};
using Segment = std::variant<std::int64_t, Dot, Other>;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // An overflow needs two operands of the same sign, so b alone tells which end was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Saturates so that a very long digit string stays above the limit of 1000 instead of wrapping to
// a small number. The caller has checked that there are only digits.
std::int64_t parse_decimal_saturated(std::string_view s) {
  std::int64_t value = 0;
  for (char c : s) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::numeric_limits<std::int64_t>::max();
    }
  }
  return value;
}

class SpokenReader {
 public:
  void digits(std::int64_t value) {
    flush();
    segments_.emplace_back(value);
    reset();
  }
  void dot() {
    flush();
    segments_.emplace_back(Dot{});
    reset();
  }
  void other() {
    flush();
    segments_.emplace_back(Other{});
    reset();
  }
  // Builds one number from words that fill ever smaller places: hundreds, tens, then values below
  // 20. A word whose place, or a smaller one, is already filled starts a new number: 100, 20, 5
  // give 125, while 12, 8 give 12 and 8.
  void number_word(std::int64_t v) {
    if (v >= 100) {
      if (units_ || tens_ || hundreds_) {
        flush();
        acc_ = v;
      } else {
        acc_ = saturating_add(acc_, v);
      }
      hundreds_ = true;
      tens_ = units_ = false;
    } else if (v >= 20) {
      if (units_ || tens_) {
        flush();
        acc_ = v;
        hundreds_ = false;
      } else {
        acc_ = saturating_add(acc_, v);
      }
      tens_ = true;
      units_ = false;
    } else {
      if (units_) {
        flush();
        acc_ = v;
        tens_ = hundreds_ = false;
      } else {
        acc_ = saturating_add(acc_, v);
      }
      units_ = true;
    }
  }
  std::vector<Segment> finish() {
    flush();
    return std::move(segments_);
  }

 private:
  // Tests the flags and not the value, so that a spoken zero is kept. The state stays as it is;
  // callers reset or overwrite it.
  void flush() {
    if (units_ || tens_ || hundreds_) segments_.emplace_back(acc_);
  }
  void reset() {
    acc_ = 0;
    units_ = tens_ = hundreds_ = false;
  }

  std::vector<Segment> segments_;
  std::int64_t acc_ = 0;
  bool units_ = false, tens_ = false, hundreds_ = false;
};

}  // namespace

std::optional<std::string> spoken_article_number(const SearchMeta& meta, std::string_view lower_text) {
  SpokenReader reader;
  for (const auto& [begin, end] : meta.number_token_re.find_all(lower_text)) {
    const std::string token(lower_text.substr(begin, end - begin));
    if (all_ascii_digits(token)) {
      reader.digits(parse_decimal_saturated(token));
    } else if (meta.meta.dotwords.contains(token)) {
      reader.dot();
    } else if (const auto it = meta.meta.numwords.find(token); it != meta.meta.numwords.end()) {
      reader.number_word(it->second);
    } else {
      reader.other();
    }
  }
  std::vector<std::int64_t> current, best;
  auto end_run = [&] {
    // Strictly longer, so the first of equally long runs wins.
    if (current.size() > best.size()) best = current;
    current.clear();
  };
  for (const Segment& s : reader.finish()) {
    if (std::holds_alternative<Dot>(s)) continue;
    if (const auto* v = std::get_if<std::int64_t>(&s); v != nullptr && *v < 1000) {
      current.push_back(*v);
    } else {
      end_run();
    }
  }
  end_run();
  if (best.size() < 2) return std::nullopt;
  std::string number;
  for (std::size_t i = 0; i < best.size(); ++i) {
    if (i > 0) number += '.';
    number += std::to_string(best[i]);
  }
  return number;
}

std::int64_t code_order_rank(const SearchMeta& meta, const Engine& engine, std::uint64_t chunk) {
  const auto& kind = engine.chunks.at(chunk).kind;
  if (!kind) return 9;
  const auto it = meta.meta.code_order.find(*kind);
  return it == meta.meta.code_order.end() ? 9 : it->second;
}

std::vector<std::uint64_t> pin_article(const SearchMeta& meta, const Engine& engine, std::string_view text,
                                       std::vector<std::uint64_t> ranked, std::uint64_t k) {
  if (text.empty()) return ranked;
  const std::string lower = unicode_lower(text);
  std::optional<std::string> article;
  // These offsets belong to the original text and must not be used on `lower`, where byte lengths
  // can differ.
  if (const auto span = meta.article_re.find_first(text)) {
    article = std::string(text.substr(span->first, span->second - span->first));
  } else {
    article = spoken_article_number(meta, lower);
  }
  if (!article) return ranked;

  // With k = 3, prefix 7 and the ranking 4, 7, 9, 2, all of different ids, the result is 7, 4, 9.
  auto prefix_then_rest = [&](std::vector<std::uint64_t> prefix) {
    std::unordered_set<std::string_view> ids;
    for (auto c : prefix) ids.insert(engine.chunks[c].chunk_id);
    std::vector<std::uint64_t> out = std::move(prefix);
    for (auto c : ranked) {
      if (out.size() >= k) break;
      if (!ids.contains(engine.chunks[c].chunk_id)) out.push_back(c);
    }
    if (out.size() > k) out.resize(k);
    return out;
  };

  // A dossier question about an article that has no dossier chunk falls through to the ordinary
  // chunks.
  if (!engine.dossier_chunk.empty() && meta.dossier_re.matches_somewhere(text)) {
    if (const auto d = engine.dossier_chunk.find(*article); d != engine.dossier_chunk.end()) {
      return prefix_then_rest({d->second});
    }
  }
  const auto found = engine.article_chunks.find(*article);
  if (found == engine.article_chunks.end()) return ranked;
  const std::vector<std::uint64_t>& p = found->second;

  std::optional<std::string> code;
  // The first known abbreviation in the question decides; the substring patterns are tried, in
  // their own order, only when there is none.
  for (const auto& [begin, end] : meta.cyrillic_word_re.find_all(lower)) {
    const auto it = meta.meta.abbr.find(lower.substr(begin, end - begin));
    if (it != meta.meta.abbr.end()) {
      code = it->second;
      break;
    }
  }
  if (!code) {
    for (const auto& [needle, kind] : meta.meta.kind_patterns) {
      if (lower.find(needle) != std::string::npos) {
        code = kind;
        break;
      }
    }
  }
  std::vector<std::uint64_t> pinned;
  if (code) {
    for (auto c : p) {
      if (engine.chunks[c].kind == *code) pinned.push_back(c);
    }
  }
  // Also reached when a kind was named but the article has no chunk of it. The stable sort keeps
  // the order of article_chunks among equal ranks.
  if (pinned.empty()) {
    pinned = p;
    std::stable_sort(pinned.begin(), pinned.end(), [&](std::uint64_t a, std::uint64_t b) {
      return code_order_rank(meta, engine, a) < code_order_rank(meta, engine, b);
    });
  }
  if (pinned.size() > k) pinned.resize(k);
  return prefix_then_rest(std::move(pinned));
}

}  // namespace qz::search
