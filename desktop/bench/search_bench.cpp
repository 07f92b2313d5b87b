// Law search engine benchmarks over generated data (scripts/make_bench_data.py): engine load
// time and memory against the unit count, and per question the text processing, the model run,
// the vector scan (against a plain read of the same bytes) and the word score.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "search/embedding_model.h"
#include "search/engine.h"
#include "search/loaded_model.h"
#include "search/ranking.h"
#include "search/search_meta.h"
#include "search/words.h"

namespace qz::search {
namespace {

const std::filesystem::path& data_dir() {
  static const std::filesystem::path dir = [] {
    const char* env = std::getenv("QZ_BENCH_DATA");
    return std::filesystem::path(env != nullptr ? env : QZ_BENCH_DATA_DEFAULT);
  }();
  return dir;
}

const SearchMeta& meta() {
  static const SearchMeta m = [] {
    auto loaded = init_search_meta_in(data_dir());
    if (!loaded) {
      std::fprintf(stderr, "no search configuration in %s: run scripts/make_bench_data.py\n", data_dir().c_str());
      std::exit(1);
    }
    return std::move(*loaded);
  }();
  return m;
}

std::filesystem::path engine_dir(std::int64_t units) { return data_dir() / "engines" / ("bench_" + std::to_string(units)); }

const Engine& engine(std::int64_t units) {
  static std::map<std::int64_t, Engine> cache;
  auto it = cache.find(units);
  if (it == cache.end()) it = cache.emplace(units, *load_engine(meta(), engine_dir(units))).first;
  return it->second;
}

EmbeddingModel& model() {
  static std::shared_ptr<EmbeddingModel> m = [] {
    auto loaded = load_embedding_model(data_dir() / "model");
    if (!loaded) {
      std::fprintf(stderr, "model: %s\n", loaded.error().message.c_str());
      std::exit(1);
    }
    return *loaded;
  }();
  return *m;
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

const char* kQuestion = "Подскажите, какое наказание за незаконное ношение оружия без лицензии и кражу машины?";

void BM_EngineLoad(benchmark::State& state) {
  const SearchMeta& m = meta();
  double memory_mib = 0;
  for (auto _ : state) {
    const long before = resident_kib();
    auto e = load_engine(m, engine_dir(state.range(0)));
    memory_mib = static_cast<double>(resident_kib() - before) / 1024.0;
    benchmark::DoNotOptimize(e);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["engine_MiB"] = memory_mib;
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_EngineLoad)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuestionText(benchmark::State& state) {
  const SearchMeta& m = meta();
  for (auto _ : state) {
    const std::string t1 = replace_latin_words(m, kQuestion);
    auto scoring = index_words(m, strip_filler_words(m, t1));
    auto coverage = index_words(m, strip_noise_words(m, kQuestion));
    benchmark::DoNotOptimize(scoring);
    benchmark::DoNotOptimize(coverage);
  }
}
BENCHMARK(BM_QuestionText)->Unit(benchmark::kMicrosecond);

// A text of exactly n tokens with the special tokens (n = 0: the model's limit).
std::string text_of_tokens(std::size_t n) {
  EmbeddingModel& mdl = model();
  const std::size_t limit = n == 0 ? mdl.tokenizer.truncation()->max_length : n;
  std::string text;
  const char* words[] = {"оружие", "кража", "полиция", "штраф", "убийство", "машина"};
  for (std::size_t i = 0;; ++i) {
    std::string longer = text + (text.empty() ? "" : " ") + words[i % 6];
    if (mdl.tokenizer.encode(longer, true)->ids.size() > limit) break;
    text = std::move(longer);
    if (n == 0 && i > 4 * limit) break;
  }
  return text;
}

void BM_ModelRun(benchmark::State& state) {
  EmbeddingModel& mdl = model();
  const std::string text = text_of_tokens(static_cast<std::size_t>(state.range(0)));
  state.counters["tokens"] = static_cast<double>(mdl.tokenizer.encode(text, true)->ids.size());
  for (auto _ : state) benchmark::DoNotOptimize(embed_text(mdl, text));
}
BENCHMARK(BM_ModelRun)->Arg(8)->Arg(32)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<float> random_query(std::size_t dim) {
  std::mt19937 rng(7);
  std::normal_distribution<float> normal;
  std::vector<float> q(dim);
  for (float& v : q) v = normal(rng);
  return q;
}

void BM_VectorScan(benchmark::State& state) {
  const Engine& e = engine(state.range(0));
  const auto q = random_query(e.dim);
  for (auto _ : state) benchmark::DoNotOptimize(vector_list(e, q));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.vectors.size() * sizeof(float)));
}
BENCHMARK(BM_VectorScan)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The floor of the scan: one pass reading the same bytes.
void BM_VectorBytesRead(benchmark::State& state) {
  const Engine& e = engine(state.range(0));
  for (auto _ : state) {
    float lanes[16] = {};
    const float* v = e.vectors.data();
    for (std::size_t i = 0; i + 16 <= e.vectors.size(); i += 16) {
      for (int l = 0; l < 16; ++l) lanes[l] += v[i + l];
    }
    benchmark::DoNotOptimize(lanes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.vectors.size() * sizeof(float)));
}
BENCHMARK(BM_VectorBytesRead)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_WordScore(benchmark::State& state) {
  const Engine& e = engine(state.range(0));
  const auto words = index_words(meta(), strip_filler_words(meta(), kQuestion));
  for (auto _ : state) benchmark::DoNotOptimize(word_list(e, words));
}
BENCHMARK(BM_WordScore)->Arg(30000)->Unit(benchmark::kMicrosecond);

// A whole question: embedding with the model (one session, runs one at a time) and ranking.
void BM_Search(benchmark::State& state) {
  const Engine& e = engine(30000);
  EmbeddingModel& mdl = model();
  for (auto _ : state) {
    auto q = embed_text(mdl, strip_noise_words(meta(), kQuestion));
    benchmark::DoNotOptimize(rank_units(meta(), e, q, kQuestion, 6));
  }
}
BENCHMARK(BM_Search)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qz::search

BENCHMARK_MAIN();
