/*
 * Turns tab-separated lines into a sorted index from form to lemma number, plus the list those
 * numbers point into. The parser numbers each new lemma by its list position and passes the form
 * to append, whose ordering check is what lets find use binary search.
 */
#include "search/lemma_table.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace qz::search {

std::string_view LemmaIndex::form_at(std::size_t i) const {
  // Each form starts where the previous one ends: after "ab" and "cde", end_ is {2, 5} and form 1
  // is bytes 2 to 5.
  const std::size_t begin = i == 0 ? 0 : end_[i - 1];
  return std::string_view(bytes_).substr(begin, end_[i] - begin);
}

bool LemmaIndex::append(std::string_view form, std::uint32_t lemma) {
  if (!end_.empty() && form <= form_at(end_.size() - 1)) return false;
  bytes_.append(form);
  end_.push_back(bytes_.size());
  lemma_.push_back(lemma);
  return true;
}

std::optional<std::uint32_t> LemmaIndex::find(std::string_view form) const {
  std::size_t lo = 0, hi = end_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::string_view probe = form_at(mid);
    if (probe < form) {
      lo = mid + 1;
    } else if (form < probe) {
      hi = mid;
    } else {
      return lemma_[mid];
    }
  }
  return std::nullopt;
}

Result<LemmaTable> parse_lemma_table(std::string_view text) {
  LemmaTable table;
  std::unordered_map<std::string, std::uint32_t> numbers;  // only while building
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    // Blank lines are skipped here too; a second tab would stay in the lemma.
    if (tab == std::string_view::npos) continue;
    const std::string_view form = line.substr(0, tab);
    const std::string lemma(line.substr(tab + 1));
    // The list's current size becomes the number only if the lemma is new.
    auto [it, fresh] = numbers.try_emplace(lemma, static_cast<std::uint32_t>(table.lemma_list.size()));
    if (fresh) {
      if (table.lemma_list.size() >= std::numeric_limits<std::uint32_t>::max()) return Error{"too many lemmas"};
      table.lemma_list.push_back(lemma);
    }
    // A repeated form also fails the whole parse.
    if (!table.lemma_index.append(form, it->second)) return Error{"forms out of order"};
  }
  return table;
}

}  // namespace qz::search
