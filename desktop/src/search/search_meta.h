#pragma once
// The search configuration shared by all engines: search.json, lemmas.tsv and the patterns.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "search/char_runs.h"
#include "search/lemma_table.h"
#include "search/pattern.h"

namespace qz::search {

using StringSet = std::unordered_set<std::string>;

// Ranking weights (key `w`).
struct W {
  double COVERAGE_ALPHA = 0;
  double CHAMPION_BONUS = 0;
  double ROUTE_ALPHA = 0;
  double PENALTY_BONUS = 0;
  double PENALTY_BONUS_INTENT = 0;
  double DEFINITION_MALUS = 0;
  double DEFINITION_MALUS_INTENT = 0;
  double VOTES_BONUS = 0;
  std::uint64_t VOTE_WINDOW = 0;
};

struct Cat {
  StringSet triggers;
  std::vector<std::pair<std::string, double>> laws;  // file order
};

struct MetaJson {
  std::unordered_map<std::string, std::string> projects;
  StringSet stopwords;
  StringSet noise;
  StringSet filler;
  StringSet penalty_intent;
  std::unordered_map<std::string, std::vector<std::string>> slang;
  std::unordered_map<std::string, std::string> latin;
  std::unordered_map<std::string, std::int64_t> numwords;
  StringSet dotwords;
  std::vector<Cat> categories;
  std::vector<std::pair<std::string, std::string>> kind_patterns;
  std::unordered_map<std::string, std::string> abbr;
  std::unordered_map<std::string, std::int64_t> code_order;
  std::string dossier_intent;
  W w;
};

struct SearchMeta {
  MetaJson meta;
  LemmaIndex lemma_index;
  std::vector<std::string> lemma_list;
  CharRuns word_re;  // "(?i)[а-яёa-z0-9]+": the runs of the set closed over case
  Pattern latin_re;
  Pattern dossier_re;
  Pattern article_re;
  Pattern number_token_re;
  Pattern cyrillic_word_re;
};

// Reads the text of search.json (an object, or the array of the fifteen values).
Result<MetaJson> parse_meta_json(std::string_view text);

// Builds the configuration from search.json and lemmas.tsv in `dir`: nothing when a file is
// missing or not valid; the unavailable error, naming the file, when one is there but cannot be
// read now.
Result<std::optional<SearchMeta>> read_search_meta_in(const std::filesystem::path& dir);

// The search configuration of one law data folder, read on first use; null when absent.
// Callers arriving during the read wait for it; once read (or found absent) it never changes. A
// file that cannot be read now gives the error and is read again on the next call.
class SearchConfig {
 public:
  explicit SearchConfig(std::filesystem::path dir) : dir_(std::move(dir)) {}
  SearchConfig(const SearchConfig&) = delete;
  SearchConfig& operator=(const SearchConfig&) = delete;

  Result<const SearchMeta*> meta_or_error();
  // The same, null for the error too.
  const SearchMeta* meta();

 private:
  const std::filesystem::path dir_;
  std::mutex lock_;
  std::atomic<bool> settled_{false};
  std::optional<SearchMeta> meta_;
};

}  // namespace qz::search
