#include "search/engine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "common/file_bytes.h"
#include "common/log_line.h"
#include "search/words.h"

namespace qz::search {
namespace {

// Word statistics that live only while the engine is built.
struct IndexBuild {
  std::unordered_map<std::string, std::uint32_t> df;
  std::vector<std::string> vocabulary;  // order of first appearance
  std::uint64_t total_words = 0;
};

void index_unit(const SearchMeta& meta, Engine& e, IndexBuild& build, std::uint64_t chunk_index,
                std::string_view text, bool is_text, StringSet& chunk_set) {
  const auto unit = static_cast<std::uint32_t>(e.unit_chunk.size());
  std::vector<std::string> words = index_words(meta, text);
  e.unit_chunk.push_back(chunk_index);
  e.unit_len.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(words.size(), UINT32_MAX)));
  build.total_words += words.size();
  if (is_text) e.text_words.insert(words.begin(), words.end());

  // Distinct words in order of first occurrence, with their counts.
  std::vector<std::pair<std::string_view, std::uint32_t>> counts;
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& w : words) {
    auto [it, fresh] = slot.try_emplace(w, counts.size());
    if (fresh) {
      counts.emplace_back(w, 1);
    } else {
      ++counts[it->second].second;
    }
  }
  for (const auto& [word, tf] : counts) {
    std::string key(word);
    auto [df, first] = build.df.try_emplace(key, 0);
    ++df->second;
    if (first) build.vocabulary.push_back(key);
    e.postings[key].push_back(Posting{unit, tf});
  }
  chunk_set.insert(words.begin(), words.end());
}

void build_idf(Engine& e, const IndexBuild& build) {
  const double n = static_cast<double>(e.unit_count());
  double sum = 0;
  std::vector<const std::string*> negative;
  for (const auto& w : build.vocabulary) {
    const double df = static_cast<double>(build.df.at(w));
    const double idf = std::log(n - df + 0.5) - std::log(df + 0.5);
    e.idf[w] = idf;
    sum += idf;
    if (idf < 0) negative.push_back(&w);
  }
  const double mean = sum / static_cast<double>(std::max<std::size_t>(build.vocabulary.size(), 1));
  for (const auto* w : negative) e.idf[*w] = 0.25 * mean;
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
  std::string tail;
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    tail.append(piece);
    const std::size_t whole = tail.size() / 4;
    const std::size_t at = floats.size();
    floats.resize(at + whole);
    std::memcpy(floats.data() + at, tail.data(), whole * 4);  // little-endian host
    tail.erase(0, whole * 4);
    return true;
  });
  if (!read) return naming(path, read.error());
  return floats;
}

std::optional<Engine> build_engine(const SearchMeta& meta, EngineJson records, std::vector<float> vectors) {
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
  e.coarse = make_coarse_vectors(e.vectors, e.dim);
  e.rules = std::move(records.rules);
  e.chunks = std::move(records.chunks);
  e.chunk_words.reserve(e.chunks.size());
  e.unit_chunk.reserve(units);
  e.unit_len.reserve(units);
  IndexBuild build;
  for (std::uint64_t c = 0; c < e.chunks.size(); ++c) {
    Chunk& chunk = e.chunks[c];
    StringSet chunk_set;
    index_unit(meta, e, build, c, chunk.text, true, chunk_set);
    for (const auto& phrase : chunk.phrases) index_unit(meta, e, build, c, phrase, false, chunk_set);
    chunk.phrases = {};
    e.chunk_words.push_back(std::move(chunk_set));
  }
  e.avgdl = static_cast<double>(build.total_words) / static_cast<double>(units);
  build_idf(e, build);
  build_article_maps(e);
  return e;
}

Result<Engine> load_engine(const SearchMeta& meta, const std::filesystem::path& dir) {
  const auto chunks_path = dir / "chunks.json";
  const auto chunk_bytes = read_file_if_present(chunks_path);
  if (!chunk_bytes) return naming(chunks_path, chunk_bytes.error());
  if (!*chunk_bytes) return Error{chunks_path.string() + ": нет файла", ErrorKind::not_found};
  auto records = parse_engine_json(**chunk_bytes);
  if (!records) return Error{chunks_path.string() + ": " + records.error().message};
  auto vectors = read_vector_file(dir / "vectors.f32");
  if (!vectors) return vectors.error();
  auto engine = build_engine(meta, std::move(*records), std::move(*vectors));
  if (!engine) return Error{dir.string() + ": векторы не совпали с юнитами"};
  return std::move(*engine);
}

}  // namespace qz::search
