/*
 * Turns search.json and lemmas.tsv from one directory into the SearchMeta that ranking reads. The
 * JSON text is parsed under rules about which members to keep, then the read helpers check its
 * shape and fill a MetaJson, giving up at the first mismatch. The lemma table and the compiled
 * patterns are added next, and SearchConfig loads the result on first use and holds on to it. A
 * file that cannot be read is an error, while missing or malformed content is an empty optional
 * that callers see as a null pointer.
 */
#include "search/search_meta.h"

#include <algorithm>
#include <iterator>

#include "common/json_text.h"
#include "common/utf8.h"
#include "search/json_values.h"

namespace qz::search {
namespace {

// On failure the set may already hold the strings before the bad element. That does no harm here,
// since parse_meta_json drops the whole MetaJson when any part fails.
bool read_set(const Json& v, StringSet& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    if (!e.is_string()) return false;
    out.insert(e.get<std::string>());
  }
  return true;
}

// The caller's read_value decides which JSON type a value must have. Each value is read into a
// fresh item, so a rejected one never reaches the map.
template <class T, class ReadValue>
bool read_map(const Json& v, std::unordered_map<std::string, T>& out, ReadValue read_value) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    T item{};
    if (!read_value(value, item)) return false;
    out[key] = std::move(item);
  }
  return true;
}

// The fields of a record, from an object by name or from an array of exactly that many values.
template <std::size_t N>
bool record_fields(const Json& v, const char* const (&names)[N], const Json* (&fields)[N]) {
  // The pointers lead into v and hold only while that document lives. An object may list its
  // members in any order.
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto it = v.find(names[i]);
      if (it == v.end()) return false;
      fields[i] = &*it;
    }
    return true;
  }
  if (v.is_array() && v.size() == N) {
    // Position stands for the name here: value i is taken as names[i], so the order of the name
    // tables is part of the file format.
    for (std::size_t i = 0; i < N; ++i) fields[i] = &v[i];
    return true;
  }
  return false;
}

bool read_pair_list(const Json& v, std::vector<std::pair<std::string, std::string>>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) return false;
    out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
  }
  return true;
}

// read_w picks fields by index in this order, so a name moved or added here must be matched there.
// Its array of pointers must have the same length, or the call to record_fields does not compile.
constexpr const char* kWNames[] = {"COVERAGE_ALPHA",       "CHAMPION_BONUS",   "ROUTE_ALPHA",
                                    "PENALTY_BONUS",        "PENALTY_BONUS_INTENT", "DEFINITION_MALUS",
                                    "DEFINITION_MALUS_INTENT", "VOTES_BONUS",   "VOTE_WINDOW"};
constexpr const char* kCatNames[] = {"triggers", "laws"};
// read_meta uses these positions, and parse_meta_json relies on categories being at 9 and w at 14
// when the top level is an array.
constexpr const char* kMetaNames[] = {"projects", "stopwords", "noise",         "filler",     "penalty_intent",
                                      "slang",    "latin",     "numwords",      "dotwords",   "categories",
                                      "kind_patterns", "abbr", "code_order",    "dossier_intent", "w"};

bool read_w(const Json& v, W& w) {
  const Json* f[9];
  if (!record_fields(v, kWNames, f)) return false;
  return read_f64(*f[0], w.COVERAGE_ALPHA) && read_f64(*f[1], w.CHAMPION_BONUS) && read_f64(*f[2], w.ROUTE_ALPHA) &&
         read_f64(*f[3], w.PENALTY_BONUS) && read_f64(*f[4], w.PENALTY_BONUS_INTENT) &&
         read_f64(*f[5], w.DEFINITION_MALUS) && read_f64(*f[6], w.DEFINITION_MALUS_INTENT) &&
         read_f64(*f[7], w.VOTES_BONUS) && read_u64(*f[8], w.VOTE_WINDOW);
}

bool read_cat(const Json& v, Cat& cat) {
  const Json* f[2];
  // The pointers in f are set only once record_fields has succeeded, so that test has to come
  // first.
  if (!record_fields(v, kCatNames, f) || !read_set(*f[0], cat.triggers) || !f[1]->is_array()) return false;
  for (const auto& e : *f[1]) {
    double weight = 0;
    // A law is a two-element array of text and weight. A law listed twice stays twice, and
    // law_routes later keeps its greater weight.
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !read_f64(e[1], weight)) return false;
    cat.laws.emplace_back(e[0].get<std::string>(), weight);
  }
  return true;
}

bool read_meta(const Json& v, MetaJson& m) {
  const Json* f[15];
  if (!record_fields(v, kMetaNames, f)) return false;
  if (!read_map(*f[0], m.projects, read_string) || !read_set(*f[1], m.stopwords) || !read_set(*f[2], m.noise) ||
      !read_set(*f[3], m.filler) || !read_set(*f[4], m.penalty_intent) ||
      !read_map(*f[5], m.slang, read_string_list) || !read_map(*f[6], m.latin, read_string) ||
      !read_map(*f[7], m.numwords, read_i64) || !read_set(*f[8], m.dotwords) || !f[9]->is_array()) {
    return false;
  }
  for (const auto& e : *f[9]) {
    Cat cat;
    if (!read_cat(e, cat)) return false;
    m.categories.push_back(std::move(cat));
  }
  return read_pair_list(*f[10], m.kind_patterns) && read_map(*f[11], m.abbr, read_string) &&
         read_map(*f[12], m.code_order, read_i64) && read_string(*f[13], m.dossier_intent) && read_w(*f[14], m.w);
}

}  // namespace

Result<MetaJson> parse_meta_json(std::string_view text) {
  // The record, `w` and a category keep only their listed members; a listed member given twice
  // is an error there. Elsewhere (inside the maps) the later value holds. Which labels name
  // `w` and the categories depends on the form of the top level.
  const auto start = text.find_first_not_of(" \t\r\n");
  // Only the first non-blank character decides the form. Blank text counts as the object form and
  // is left for the parser to judge.
  const bool array_form = start != std::string_view::npos && text[start] == '[';
  const std::string w_label = array_form ? "14" : "w";
  const std::string cat_label = array_form ? "9" : "categories";
  // The listed names of the object at `path`; nothing for objects whose members are all kept.
  auto listed = [=](const std::vector<std::string>& path) -> const std::vector<std::string>* {
    // These lists are static because the function hands out pointers to them, which must outlive
    // the call.
    static const std::vector<std::string> record(std::begin(kMetaNames), std::end(kMetaNames));
    static const std::vector<std::string> w(std::begin(kWNames), std::end(kWNames));
    static const std::vector<std::string> cat(std::begin(kCatNames), std::end(kCatNames));
    if (path.empty()) return &record;
    if (path.size() == 1 && path[0] == w_label) return &w;
    // The second step is the category's position and is not compared, so {"categories", "0"} and
    // {"categories", "7"} both get the category names. A path such as {"slang"} matches nothing,
    // and all its keys are kept.
    if (path.size() == 2 && path[0] == cat_label) return &cat;
    return nullptr;
  };
  auto is_listed = [=](const std::vector<std::string>& path, const std::string& name) {
    const auto* names = listed(path);
    return names != nullptr && std::find(names->begin(), names->end(), name) != names->end();
  };
  JsonReadRules rules;
  rules.keep_member = [=](const std::vector<std::string>& path, const std::string& name) {
    // A null list means an open map, whose keys are data. Without this test its entries would be
    // dropped as unlisted.
    return listed(path) == nullptr || is_listed(path, name);
  };
  rules.duplicate_is_error = is_listed;
  const auto doc = parse_json_text(text, rules);
  if (!doc) return Error{"search.json is not valid JSON"};
  MetaJson meta;
  if (!read_meta(*doc, meta)) return Error{"search.json does not hold the configuration"};
  return meta;
}

Result<std::optional<SearchMeta>> read_search_meta_in(const std::filesystem::path& dir) {
  const auto meta_path = dir / "search.json";
  const auto meta_bytes = read_file_if_present(meta_path);
  if (!meta_bytes) return Error{meta_path.string() + ": " + meta_bytes.error().message, ErrorKind::unavailable};
  const auto lemma_path = dir / "lemmas.tsv";
  const auto lemma_text = read_file_if_present(lemma_path);
  if (!lemma_text) return Error{lemma_path.string() + ": " + lemma_text.error().message, ErrorKind::unavailable};
  const std::optional<SearchMeta> absent;
  // The outer result tells whether reading worked, the inner optional whether the file was there.
  // Either file missing gives a successful but empty result.
  if (!*meta_bytes || !*lemma_text) return absent;
  auto meta = parse_meta_json(**meta_bytes);
  if (!meta || !is_valid_utf8(**lemma_text)) return absent;
  auto lemmas = parse_lemma_table(**lemma_text);
  if (!lemmas) return absent;
  // This pattern comes from the configuration, so one that does not compile makes the whole
  // configuration absent. It must be built before meta is moved from below.
  auto dossier_re = Pattern::compile("(?i)" + meta->dossier_intent);
  if (!dossier_re) return absent;
  auto word_re = CharRuns::compile("[а-яёa-z0-9]", /*case_insensitive=*/true);
  auto latin_re = Pattern::compile("[A-Za-z]{2,6}");
  // A word boundary on either side of the number, with lookarounds: ICU's \b skips format
  // characters such as the soft hyphen and combining marks, while its \w (letters, marks, digits,
  // connector punctuation and the two join controls) is the word character set wanted here.
  auto article_re = Pattern::compile(R"((?<!\w)\d{1,3}(?:\.\d{1,3}){1,3}(?!\w))");
  // Digits and letters form separate tokens, so "12а" gives "12" and "а". The letter ё is named on
  // its own because it lies outside the range а-я.
  auto number_token_re = Pattern::compile(R"(\d+|[а-яёА-ЯЁ]+)");
  auto cyrillic_word_re = Pattern::compile("[а-яё]+");
  if (!word_re || !latin_re || !article_re || !number_token_re || !cyrillic_word_re) return absent;
  return std::optional<SearchMeta>(SearchMeta{std::move(*meta), std::move(lemmas->lemma_index),
                                              std::move(lemmas->lemma_list), std::move(*word_re),
                                              std::move(*latin_re), std::move(*dossier_re),
                                              std::move(*article_re), std::move(*number_token_re),
                                              std::move(*cyrillic_word_re)});
}

Result<const SearchMeta*> SearchConfig::meta_or_error() {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // finished meta_, without taking the lock.
  if (settled_.load(std::memory_order_acquire)) return meta_ ? &*meta_ : nullptr;
  std::lock_guard guard(lock_);
  // Checked again under the lock, since another thread may have loaded the files while this one
  // waited. The mutex already orders the accesses, so a relaxed load is enough.
  if (!settled_.load(std::memory_order_relaxed)) {
    auto read = read_search_meta_in(dir_);
    // A file that could not be read now is read again by the next caller.
    if (!read) return read.error();
    // An empty optional settles the matter too, so later calls return null without reading the
    // files again. The flag is set only after this assignment, because readers on the fast path
    // use meta_ unlocked.
    meta_ = std::move(*read);
    settled_.store(true, std::memory_order_release);
  }
  return meta_ ? &*meta_ : nullptr;
}

// Folds a read error and an absent configuration into null. After a read error a later call may
// still return a pointer, as nothing was settled.
const SearchMeta* SearchConfig::meta() {
  const auto meta = meta_or_error();
  return meta ? *meta : nullptr;
}

}  // namespace qz::search
