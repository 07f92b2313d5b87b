#include "search/engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "common/file_bytes.h"
#include "common/log_line.h"
#include "platform/system_info.h"
#include "search/words.h"

namespace qz::search {
namespace {

// Chunks per part of the word index, and at most this many threads on the parts, the caller's
// included.
constexpr std::size_t kIndexPartChunks = 256;
constexpr unsigned kMaxIndexThreads = 8;

std::size_t index_helpers() {
  static const std::size_t helpers =
      std::clamp(platform::processor_count().value_or(1), 1u, kMaxIndexThreads) - 1;
  return helpers;
}

// One lemma's statistics within a part.
struct PartWord {
  std::vector<Posting> postings;
  std::uint64_t last_chunk = std::numeric_limits<std::uint64_t>::max();  // last chunk whose word set has it
  bool in_text = false;                                                  // in the text of one of the part's chunks
};

using PartLemma = std::pair<const std::string, PartWord>;

struct StringViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The word statistics of one part's chunks, made on one thread and merged in part order. Each
// distinct word match is turned into its lemma once.
struct PartIndex {
  std::unordered_map<std::string, PartWord> lemmas;
  std::vector<PartLemma*> vocabulary;  // entries of `lemmas`, in order of first appearance
  // Word matches met so far → their lemma's entry, or null for a stop word.
  std::unordered_map<std::string, PartLemma*, StringViewHash, std::equal_to<>> matches;
  std::uint64_t total_words = 0;

  PartLemma* lemma_of_match(const SearchMeta& meta, std::string_view match) {
    auto it = matches.find(match);
    if (it == matches.end()) {
      PartLemma* entry = nullptr;
      if (auto lemma = index_lemma(meta, match)) {
        auto [at, fresh] = lemmas.try_emplace(std::move(*lemma));
        entry = &*at;
        if (fresh) vocabulary.push_back(entry);
      }
      it = matches.emplace(std::string(match), entry).first;
    }
    return it->second;
  }
};

// Indexes one unit: its entries in the engine's unit lists, its chunk's word set and the
// part's postings (a word's first occurrence in the unit opens its posting, later ones count).
void index_unit(const SearchMeta& meta, Engine& e, PartIndex& part, std::uint64_t chunk_index, std::uint32_t unit,
                std::string_view text, bool is_text, StringSet& chunk_set) {
  std::uint64_t words = 0;
  for (const auto& [begin, end] : meta.word_re.find_all(text)) {
    PartLemma* entry = part.lemma_of_match(meta, text.substr(begin, end - begin));
    if (entry == nullptr) continue;
    ++words;
    PartWord& word = entry->second;
    if (word.postings.empty() || word.postings.back().unit != unit) {
      word.postings.push_back(Posting{unit, 1});
    } else {
      ++word.postings.back().tf;
    }
    if (word.last_chunk != chunk_index) {
      word.last_chunk = chunk_index;
      chunk_set.insert(entry->first);
    }
    word.in_text = word.in_text || is_text;
  }
  e.unit_chunk[unit] = chunk_index;
  e.unit_len[unit] = static_cast<std::uint32_t>(std::min<std::uint64_t>(words, UINT32_MAX));
  part.total_words += words;
}

// Chunks [begin, end), whose first unit is `unit`; writes only their slots of the engine.
void index_chunks(const SearchMeta& meta, Engine& e, PartIndex& part, std::size_t begin, std::size_t end,
                  std::uint32_t unit) {
  for (std::size_t c = begin; c < end; ++c) {
    Chunk& chunk = e.chunks[c];
    index_unit(meta, e, part, c, unit++, chunk.text, true, e.chunk_words[c]);
    for (const auto& phrase : chunk.phrases) index_unit(meta, e, part, c, unit++, phrase, false, e.chunk_words[c]);
    chunk.phrases = {};
  }
}

// The word index of all units: the parts on the runner, then merged in unit order, so that
// every posting list ascends by unit and the vocabulary keeps the order of first appearance.
// Gives the total word count and the vocabulary (keys of the engine's postings).
std::pair<std::uint64_t, std::vector<const std::string*>> build_word_index(const SearchMeta& meta, Engine& e,
                                                                           std::size_t units, TaskRunner* runner) {
  e.unit_chunk.resize(units);
  e.unit_len.resize(units);
  e.chunk_words.resize(e.chunks.size());
  const std::size_t part_count = (e.chunks.size() + kIndexPartChunks - 1) / kIndexPartChunks;
  std::vector<std::uint32_t> first_unit(part_count);
  std::uint32_t unit = 0;
  for (std::size_t c = 0; c < e.chunks.size(); ++c) {
    if (c % kIndexPartChunks == 0) first_unit[c / kIndexPartChunks] = unit;
    unit += static_cast<std::uint32_t>(1 + e.chunks[c].phrases.size());
  }
  std::vector<PartIndex> parts(part_count);
  share_parts(runner, part_count, index_helpers(), [&](std::size_t p) {
    const std::size_t begin = p * kIndexPartChunks;
    index_chunks(meta, e, parts[p], begin, std::min(e.chunks.size(), begin + kIndexPartChunks), first_unit[p]);
  });

  std::uint64_t total_words = 0;
  std::vector<const std::string*> vocabulary;
  for (PartIndex& part : parts) {
    total_words += part.total_words;
    for (PartLemma* entry : part.vocabulary) {
      const std::string& lemma = entry->first;
      PartWord& word = entry->second;
      if (word.in_text) e.text_words.insert(lemma);
      auto [it, first] = e.postings.try_emplace(lemma);
      if (first) {
        it->second = std::move(word.postings);
        vocabulary.push_back(&it->first);
      } else {
        it->second.insert(it->second.end(), word.postings.begin(), word.postings.end());
      }
    }
  }
  return {total_words, std::move(vocabulary)};
}

// idf over the vocabulary in its order; a word's document frequency is the length of its list.
void build_idf(Engine& e, const std::vector<const std::string*>& vocabulary) {
  const double n = static_cast<double>(e.unit_count());
  double sum = 0;
  std::vector<const std::string*> negative;
  for (const std::string* w : vocabulary) {
    const double df = static_cast<double>(e.postings.at(*w).size());
    const double idf = std::log(n - df + 0.5) - std::log(df + 0.5);
    e.idf[*w] = idf;
    sum += idf;
    if (idf < 0) negative.push_back(w);
  }
  const double mean = sum / static_cast<double>(std::max<std::size_t>(vocabulary.size(), 1));
  for (const std::string* w : negative) e.idf[*w] = 0.25 * mean;
}

void build_article_maps(Engine& e) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (std::uint64_t c = 0; c < e.chunks.size(); ++c) {
    const Chunk& chunk = e.chunks[c];
    const std::string_view key = article_key(chunk.article);
    if (key.empty()) continue;
    if (chunk.source == "_dossiers") e.dossier_chunk.try_emplace(std::string(key), c);
    if (!chunk.source.empty() && chunk.source[0] == '_') continue;
    const std::string_view id = chunk.uid.empty() ? key : std::string_view(chunk.uid);
    if (!seen.emplace(chunk.source, id).second) continue;
    e.article_chunks[std::string(key)].push_back(c);
  }
}

}  // namespace

std::string_view article_key(std::string_view article) {
  const std::size_t space = article.find(' ');
  return space == std::string_view::npos ? article : article.substr(0, space);
}

namespace {

Error naming(const std::filesystem::path& path, const Error& error) {
  return Error{path.string() + ": " + error.message, error.kind};
}

// The records of chunks.json; the error names the file.
Result<EngineJson> read_engine_json(const std::filesystem::path& path) {
  const auto bytes = read_file_if_present(path);
  if (!bytes) return naming(path, bytes.error());
  if (!*bytes) return Error{path.string() + ": нет файла", ErrorKind::not_found};
  auto records = parse_engine_json(**bytes);
  if (!records) return Error{path.string() + ": " + records.error().message};
  return records;
}

}  // namespace

Result<std::vector<float>> read_vector_file(const std::filesystem::path& path) {
  const auto present = is_present_file(path);
  if (!present) return naming(path, present.error());
  if (!*present) return Error{path.string() + ": нет файла", ErrorKind::not_found};
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  // Whole floats only; up to three trailing bytes are left unread.
  std::vector<float> floats;
  if (!ec) floats.reserve(static_cast<std::size_t>(length / 4));
  // The bytes of a float that a piece ends inside, completed by the next piece.
  std::array<char, 4> partial{};
  std::size_t partial_size = 0;
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    if (partial_size > 0) {
      const std::size_t taken = std::min(partial.size() - partial_size, piece.size());
      std::memcpy(partial.data() + partial_size, piece.data(), taken);
      partial_size += taken;
      piece.remove_prefix(taken);
      if (partial_size < partial.size()) return true;
      floats.push_back(std::bit_cast<float>(partial));  // little-endian host
      partial_size = 0;
    }
    const std::size_t whole = piece.size() / 4;
    const std::size_t at = floats.size();
    floats.resize(at + whole);
    std::memcpy(floats.data() + at, piece.data(), whole * 4);
    partial_size = piece.size() - whole * 4;
    std::memcpy(partial.data(), piece.data() + whole * 4, partial_size);
    return true;
  });
  if (!read) return naming(path, read.error());
  return floats;
}

std::optional<Engine> build_engine(const SearchMeta& meta, EngineJson records, std::vector<float> vectors,
                                   TaskRunner* runner) {
  std::uint64_t units = 0;
  for (const auto& chunk : records.chunks) units += 1 + chunk.phrases.size();
  const std::uint64_t floats = vectors.size();
  std::uint64_t expected = 0;
  const bool overflow = __builtin_mul_overflow(records.dim, units, &expected);
  if (overflow || floats != expected) {
    log_line("векторы не совпали с юнитами: " + std::to_string(floats / std::max<std::uint64_t>(records.dim, 1)) + " " +
             std::to_string(units));
    return std::nullopt;
  }
  // Unit numbers are 32-bit in the word index.
  if (units > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  Engine e;
  e.dim = records.dim;
  e.vectors = std::move(vectors);
  e.rules = std::move(records.rules);
  e.chunks = std::move(records.chunks);
  // The word index beside the 8-bit copy and the article maps, which read other fields.
  std::uint64_t total_words = 0;
  share_parts(runner, 2, 1, [&](std::size_t job) {
    if (job == 0) {
      auto [words, vocabulary] = build_word_index(meta, e, units, runner);
      total_words = words;
      build_idf(e, vocabulary);
    } else {
      e.coarse = make_coarse_vectors(e.vectors, e.dim, runner);
      build_article_maps(e);
    }
  });
  e.avgdl = static_cast<double>(total_words) / static_cast<double>(units);
  return e;
}

Result<Engine> load_engine(const SearchMeta& meta, const std::filesystem::path& dir, TaskRunner* runner) {
  const auto chunks_path = dir / "chunks.json";
  // chunks.json is read and parsed while vectors.f32 is read.
  Result<EngineJson> records = Error{""};
  Result<std::vector<float>> vectors = Error{""};
  share_parts(runner, 2, 1, [&](std::size_t job) {
    if (job == 0) {
      records = read_engine_json(chunks_path);
    } else {
      vectors = read_vector_file(dir / "vectors.f32");
    }
  });
  if (!records) return records.error();
  if (!vectors) return vectors.error();
  auto engine = build_engine(meta, std::move(*records), std::move(*vectors), runner);
  if (!engine) return Error{dir.string() + ": векторы не совпали с юнитами"};
  return std::move(*engine);
}

}  // namespace qz::search
