#pragma once
// The lemma table: word forms in ascending byte order, each mapped to the number of its lemma.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qz::search {

// A compact sorted map built form by form; forms are stored once, back to back.
class LemmaIndex {
 public:
  // Appends a form; false when it does not sort strictly after the previous one.
  bool append(std::string_view form, std::uint32_t lemma);
  std::optional<std::uint32_t> find(std::string_view form) const;
  std::size_t size() const { return lemma_.size(); }

 private:
  std::string_view form_at(std::size_t i) const;

  std::string bytes_;
  std::vector<std::size_t> end_;  // end offset of each form in bytes_
  std::vector<std::uint32_t> lemma_;
};

struct LemmaTable {
  LemmaIndex lemma_index;
  std::vector<std::string> lemma_list;  // each distinct lemma once, in order of first use
};

// Reads the text of lemmas.tsv: one "form TAB lemma" per line, forms strictly ascending.
Result<LemmaTable> parse_lemma_table(std::string_view text);

}  // namespace qz::search
