/*
 * Builds a search engine from chunks.json and vectors.f32 in plain, direct steps. load_engine
 * reads and strictly parses the records, reads the floats, and hands both to build_engine, which
 * checks that they fit together before it indexes anything. Each chunk text and each phrase
 * becomes one unit, and the unit number links posting lists, lengths and vector rows. The idf and
 * article steps run last because they need all chunks in place. same_records compares two parsed
 * results field by field.
 */
#include "reference_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>
#include <tuple>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "search/json_values.h"
#include "search/pattern.h"
#include "search/words.h"

namespace qz::search::reference {
namespace {

// A missing member and one that read_string refuses give the same failure.
bool required_string(const Json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  return it != obj.end() && read_string(*it, out);
}

// Absent and null give no value; any other type is an error.
bool optional_string(const Json& obj, const char* key, std::optional<std::string>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  std::string value;
  if (!read_string(*it, value)) return false;
  out = std::move(value);
  return true;
}

// Follows the same rule as optional_string: absent and null both leave out without a value and
// count as success.
bool optional_i64(const Json& obj, const char* key, std::optional<std::int64_t>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  std::int64_t value = 0;
  if (!read_i64(*it, value)) return false;
  out = value;
  return true;
}

// Fills c member by member and may leave it half filled on failure, so the caller must discard it
// then.
bool read_chunk(const Json& v, Chunk& c) {
  if (!v.is_object()) return false;
  if (!required_string(v, "text", c.text) || !required_string(v, "article", c.article) ||
      !required_string(v, "uid", c.uid) || !required_string(v, "chunk_id", c.chunk_id) ||
      !required_string(v, "source", c.source) || !required_string(v, "law", c.law) ||
      !required_string(v, "title", c.title)) {
    return false;
  }
  // Phrases may be absent, but a null is not treated as absence here, unlike the optional members
  // below: it goes to read_string_list like any other value.
  if (const auto it = v.find("phrases"); it != v.end() && !read_string_list(*it, c.phrases)) return false;
  const auto stars = v.find("stars");
  if (stars == v.end() || !read_i64(*stars, c.stars)) return false;
  const auto is_def = v.find("is_def");
  if (is_def == v.end() || !is_def->is_boolean()) return false;
  c.is_def = is_def->get<bool>();
  return optional_string(v, "term", c.term) && optional_string(v, "kind", c.kind) &&
         optional_i64(v, "fine_min", c.fine_min) && optional_i64(v, "fine_max", c.fine_max) &&
         optional_string(v, "currency", c.currency) && optional_string(v, "jurisdiction", c.jurisdiction);
}

// The item is required but may be any JSON value. Absent or null servers leave the rule without a
// list, which stays distinct from an empty list.
bool read_rule(const Json& v, RuleItem& rule) {
  if (!v.is_object()) return false;
  const auto item = v.find("item");
  if (item == v.end()) return false;
  rule.item = *item;
  const auto servers = v.find("servers");
  if (servers == v.end() || servers->is_null()) return true;
  std::vector<std::string> list;
  if (!read_string_list(*servers, list)) return false;
  rule.servers = std::move(list);
  return true;
}

}  // namespace

Result<EngineJson> parse_engine_json(std::string_view text) {
  JsonReadRules rules;
  // A listed member given twice is an error in the record, in a chunk and in a rule; unlisted
  // members, the rules map and values may repeat theirs (the later one holds).
  rules.duplicate_is_error = [](const std::vector<std::string>& path, const std::string& name) {
    static const std::set<std::string> record = {"dim", "chunks", "rules"};
    static const std::set<std::string> chunk = {"text",     "article", "uid",    "chunk_id", "source",
                                                "law",      "title",   "phrases", "stars",   "is_def",
                                                "term",     "kind",    "fine_min", "fine_max", "currency",
                                                "jurisdiction"};
    static const std::set<std::string> rule = {"item", "servers"};
    if (path.empty()) return record.contains(name);
    // The path names the object that holds the member. It is empty for the record and has two
    // parts for a chunk or a rule, such as "rules" and the rule's key. Members inside a rule's
    // item lie deeper and may therefore repeat.
    if (path.size() != 2) return false;
    if (path[0] == "chunks") return chunk.contains(name);
    return path[0] == "rules" && rule.contains(name);
  };
  auto doc = parse_json_text(text, rules);
  if (!doc) return Error{"chunks.json is not valid JSON"};
  if (!doc->is_object()) return Error{"chunks.json is not an object"};
  EngineJson out;
  const auto dim = doc->find("dim");
  // The unsigned check accepts only integers written without sign or fraction, so -1 and 2.0 are
  // both errors.
  if (dim == doc->end() || !dim->is_number_unsigned()) return Error{"dim"};
  out.dim = dim->get<std::uint64_t>();
  const auto chunks = doc->find("chunks");
  if (chunks == doc->end() || !chunks->is_array()) return Error{"chunks"};
  out.chunks.reserve(chunks->size());
  for (const auto& v : *chunks) {
    Chunk c;
    if (!read_chunk(v, c)) return Error{"chunk"};
    out.chunks.push_back(std::move(c));
  }
  const auto rules_it = doc->find("rules");
  // A null table is the same as none and leaves rules without a value, while an empty object gives
  // an empty table.
  if (rules_it != doc->end() && !rules_it->is_null()) {
    if (!rules_it->is_object()) return Error{"rules"};
    std::unordered_map<std::string, RuleItem> table;
    for (const auto& [key, value] : rules_it->items()) {
      RuleItem rule;
      if (!read_rule(value, rule)) return Error{"rule"};
      table[key] = std::move(rule);
    }
    out.rules = std::move(table);
  }
  return out;
}

namespace {

constexpr std::size_t kStrideStep = 16;
constexpr int kVectorCodeMax = 127;

// Divides by the scale and rounds to the nearest integer. A row of zeros has scale 0, which must
// not be divided by and gives code 0. With scale 2/127, the value -0.5 becomes -31.75 and then
// -32. The clamp keeps the result within the limit on both sides, so the cast to a signed byte
// cannot overflow.
std::int64_t rounded_code(double value, double scale, int limit) {
  if (scale == 0) return 0;
  return std::clamp<std::int64_t>(std::llround(value / scale), -limit, limit);
}

// index_words with the configuration's pattern as a regular expression.
std::vector<std::string> regex_index_words(const SearchMeta& meta, std::string_view text) {
  // Compiled once, on the first call. The letter ё is listed separately because it lies outside
  // the range а-я.
  static const Pattern word_re = *Pattern::compile("(?i)[а-яёa-z0-9]+");
  std::vector<std::string> words;
  for (const auto& [begin, end] : word_re.find_all(text)) {
    std::string lemma = lemma_of(meta, text.substr(begin, end - begin));
    // The stop word test looks at the lemma, so an inflected form is dropped too when its lemma is
    // on the list.
    if (!meta.meta.stopwords.contains(lemma)) words.push_back(std::move(lemma));
  }
  return words;
}

// Word statistics that live only while the engine is built.
struct IndexBuild {
  // Counts units, not chunks: a word in a chunk's text and in one of its phrases counts twice.
  std::unordered_map<std::string, std::uint32_t> df;
  std::vector<std::string> vocabulary;  // order of first appearance
  std::uint64_t total_words = 0;
};

// Appends one unit to the index and adds its words to chunk_set, which the caller shares between
// the text and the phrases of one chunk. Calls must come in unit order, since the unit number is
// the current length of unit_chunk.
void index_unit(const SearchMeta& meta, Engine& e, IndexBuild& build, std::uint64_t chunk_index,
                std::string_view text, bool is_text, StringSet& chunk_set) {
  // Taken before the push below, which would already make the size one too large.
  const auto unit = static_cast<std::uint32_t>(e.unit_chunk.size());
  std::vector<std::string> words = regex_index_words(meta, text);
  e.unit_chunk.push_back(chunk_index);
  e.unit_len.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(words.size(), UINT32_MAX)));
  build.total_words += words.size();
  // Only words from chunk texts go here. Phrase words reach chunk_set and the postings.
  if (is_text) e.text_words.insert(words.begin(), words.end());

  // Distinct words in order of first occurrence, with their counts.
  std::vector<std::pair<std::string_view, std::uint32_t>> counts;
  // The keys are views into the strings of words, so that vector must not change while slot and
  // counts are in use.
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& w : words) {
    auto [it, fresh] = slot.try_emplace(w, counts.size());
    if (fresh) {
      counts.emplace_back(w, 1);
    } else {
      ++counts[it->second].second;
    }
  }
  // Each distinct word comes up once per unit, so df rises by one however often the word is
  // repeated, and a posting list stays in ascending unit order. "кража кража грабёж" gives кража
  // with count 2 and грабёж with count 1, and adds 1 to the df of each.
  for (const auto& [word, tf] : counts) {
    std::string key(word);
    auto [df, first] = build.df.try_emplace(key, 0);
    ++df->second;
    if (first) build.vocabulary.push_back(key);
    e.postings[key].push_back(Posting{unit, tf});
  }
  chunk_set.insert(words.begin(), words.end());
}

// A word in more than half of the units gets a negative idf, which is replaced by a quarter of the
// mean over all words. With 4 units, one word in 3 of them gets ln 1.5 - ln 3.5, about -0.847, and
// three words in one unit each get 0.847. The mean is about 0.424, so the common word ends with
// about 0.106.
void build_idf(Engine& e, const IndexBuild& build) {
  const double n = static_cast<double>(e.unit_count());
  double sum = 0;
  std::vector<const std::string*> negative;
  // Goes through the vocabulary in first-appearance order rather than hash map order, because the
  // order of a floating-point sum can change its last bits.
  for (const auto& w : build.vocabulary) {
    const double df = static_cast<double>(build.df.at(w));
    const double idf = std::log(n - df + 0.5) - std::log(df + 0.5);
    e.idf[w] = idf;
    sum += idf;
    if (idf < 0) negative.push_back(&w);
  }
  // The divisor is at least 1, so an index without words gives mean 0 instead of 0/0. The mean is
  // fixed before any replacement and includes the negative values.
  const double mean = sum / static_cast<double>(std::max<std::size_t>(build.vocabulary.size(), 1));
  for (const auto* w : negative) e.idf[*w] = 0.25 * mean;
}

void build_article_maps(Engine& e) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (std::uint64_t c = 0; c < e.chunks.size(); ++c) {
    const Chunk& chunk = e.chunks[c];
    const std::string_view key = article_key(chunk.article);
    if (key.empty()) continue;
    // Must come before the underscore test, which skips "_dossiers" as well. try_emplace keeps the
    // first dossier of an article.
    if (chunk.source == "_dossiers") e.dossier_chunk.try_emplace(std::string(key), c);
    if (!chunk.source.empty() && chunk.source[0] == '_') continue;
    // Without a uid the article key takes its place, so chunks of one source and article that lack
    // a uid are listed once.
    const std::string_view id = chunk.uid.empty() ? key : std::string_view(chunk.uid);
    if (!seen.emplace(chunk.source, id).second) continue;
    e.article_chunks[std::string(key)].push_back(c);
  }
}

}  // namespace

Result<std::vector<float>> read_vector_file(const std::filesystem::path& path) {
  const auto present = is_present_file(path);
  if (!present) return present.error();
  if (!*present) return Error{path.string() + ": нет файла", ErrorKind::not_found};
  // The size serves only to reserve memory, so a failure to get it is ignored and reading goes on.
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  std::vector<float> floats;
  if (!ec) floats.reserve(static_cast<std::size_t>(length / 4));
  std::string tail;
  // A piece may end inside a float, so up to 3 bytes wait in tail for the next piece. Pieces of 6
  // and 5 bytes give one float with 2 bytes left, then one more with 3 left, and those last 3 are
  // dropped without an error.
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    tail.append(piece);
    const std::size_t whole = tail.size() / 4;
    const std::size_t at = floats.size();
    floats.resize(at + whole);
    // Copies bytes because the text buffer need not be aligned for floats. The values are taken in
    // the byte order of the machine.
    std::memcpy(floats.data() + at, tail.data(), whole * 4);
    tail.erase(0, whole * 4);
    return true;
  });
  if (!read) return read.error();
  return floats;
}

// Makes a signed-byte copy of each row with its own scale and norms. For the row 1.5, -2 the scale
// is 2/127, the codes are 95 and -127, l1 is 3.5 and l2 is 2.5.
CoarseVectors make_coarse_vectors(const std::vector<float>& vectors, std::size_t dim) {
  CoarseVectors c;
  if (dim == 0 || vectors.empty()) return c;
  // One infinite or NaN value would spoil the scale and norms of its row, so the whole result
  // stays empty then.
  if (!std::all_of(vectors.begin(), vectors.end(), [](float v) { return std::isfinite(v); })) return c;
  const std::size_t units = vectors.size() / dim;
  // Rounds the row length up to a multiple of 16: dim 32 stays 32 and dim 18 becomes 32. The codes
  // past dim keep the zeros assigned below.
  c.stride = (dim + kStrideStep - 1) / kStrideStep * kStrideStep;
  c.codes.assign(units * c.stride, 0);
  c.scale.resize(units);
  c.l1.resize(units);
  c.l2.resize(units);
  for (std::size_t u = 0; u < units; ++u) {
    const float* row = vectors.data() + u * dim;
    double max_abs = 0, l1 = 0, squares = 0;
    for (std::size_t i = 0; i < dim; ++i) {
      const double v = row[i];
      max_abs = std::max(max_abs, std::abs(v));
      l1 += std::abs(v);
      squares += v * v;
    }
    const double scale = max_abs / kVectorCodeMax;
    std::int8_t* codes = c.codes.data() + u * c.stride;
    for (std::size_t i = 0; i < dim; ++i) codes[i] = static_cast<std::int8_t>(rounded_code(row[i], scale, kVectorCodeMax));
    c.scale[u] = scale;
    c.l1[u] = l1;
    c.l2[u] = std::sqrt(squares);
    c.max_abs = std::max(c.max_abs, max_abs);
  }
  return c;
}

// Takes records and vectors by value and moves them into the engine. No value means that the
// floats do not match the units, or that there are too many units for the 32-bit numbers.
std::optional<Engine> build_engine(const SearchMeta& meta, EngineJson records, std::vector<float> vectors) {
  std::uint64_t units = 0;
  for (const auto& chunk : records.chunks) units += 1 + chunk.phrases.size();
  const std::uint64_t floats = vectors.size();
  std::uint64_t expected = 0;
  // The overflow must be checked apart from the count: dim 2^63 with 4 units wraps to 0, which
  // would match an empty vector list.
  const bool overflow = __builtin_mul_overflow(records.dim, units, &expected);
  // The message gives whole vectors and then units. The divisor is at least 1 because dim may be
  // 0.
  if (overflow || floats != expected) {
    std::cerr << "векторы не совпали с юнитами: " << floats / std::max<std::uint64_t>(records.dim, 1) << ' ' << units
              << std::endl;
    return std::nullopt;
  }
  // Unit numbers are 32-bit in the word index.
  if (units > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  Engine e;
  e.dim = records.dim;
  e.vectors = std::move(vectors);
  e.coarse = reference::make_coarse_vectors(e.vectors, e.dim);
  e.rules = std::move(records.rules);
  e.chunks = std::move(records.chunks);
  e.chunk_words.reserve(e.chunks.size());
  e.unit_chunk.reserve(units);
  e.unit_len.reserve(units);
  IndexBuild build;
  for (std::uint64_t c = 0; c < e.chunks.size(); ++c) {
    Chunk& chunk = e.chunks[c];
    StringSet chunk_set;
    // The text comes first and its phrases follow in file order, which fixes the unit numbers and
    // so the vector row that belongs to each.
    index_unit(meta, e, build, c, chunk.text, true, chunk_set);
    for (const auto& phrase : chunk.phrases) index_unit(meta, e, build, c, phrase, false, chunk_set);
    // The phrases are now in the postings and in chunk_set, so their strings are released.
    chunk.phrases = {};
    e.chunk_words.push_back(std::move(chunk_set));
  }
  e.avgdl = static_cast<double>(build.total_words) / static_cast<double>(units);
  build_idf(e, build);
  build_article_maps(e);
  return e;
}

// Each failure stops the load at that step. Parse errors get the file's path in front, while read
// errors are passed on as they came.
Result<Engine> load_engine(const SearchMeta& meta, const std::filesystem::path& dir) {
  const auto chunks_path = dir / "chunks.json";
  const auto chunk_bytes = read_file_if_present(chunks_path);
  if (!chunk_bytes) return chunk_bytes.error();
  // A successful read without a value means that the file is absent, which is reported as
  // not_found and kept apart from a failed read.
  if (!*chunk_bytes) return Error{chunks_path.string() + ": нет файла", ErrorKind::not_found};
  auto records = reference::parse_engine_json(**chunk_bytes);
  if (!records) return Error{chunks_path.string() + ": " + records.error().message};
  auto vectors = reference::read_vector_file(dir / "vectors.f32");
  if (!vectors) return vectors.error();
  auto engine = reference::build_engine(meta, std::move(*records), std::move(*vectors));
  if (!engine) return Error{dir.string() + ": векторы не совпали с юнитами"};
  return std::move(*engine);
}

// Chunks must match in the same order, while rules are looked up by key because the table has no
// fixed order. Equal sizes and every key of a found in b together mean that the key sets are the
// same.
bool same_records(const EngineJson& a, const EngineJson& b) {
  // std::tie collects references, so comparing two chunks copies no strings.
  auto fields = [](const Chunk& c) {
    return std::tie(c.text, c.phrases, c.article, c.uid, c.chunk_id, c.source, c.law, c.title, c.stars, c.is_def,
                    c.term, c.kind, c.fine_min, c.fine_max, c.currency, c.jurisdiction);
  };
  if (a.dim != b.dim || a.chunks.size() != b.chunks.size() || a.rules.has_value() != b.rules.has_value()) return false;
  for (std::size_t i = 0; i < a.chunks.size(); ++i) {
    if (fields(a.chunks[i]) != fields(b.chunks[i])) return false;
  }
  if (!a.rules) return true;
  if (a.rules->size() != b.rules->size()) return false;
  for (const auto& [key, rule] : *a.rules) {
    const auto it = b.rules->find(key);
    // Items are compared as written-out JSON, since comparing the Json values directly would take
    // 1 and 1.0 as equal.
    if (it == b.rules->end() || rule.servers != it->second.servers ||
        to_json_text(rule.item) != to_json_text(it->second.item)) {
      return false;
    }
  }
  return true;
}

}  // namespace qz::search::reference
