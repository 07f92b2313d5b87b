// Law search engine benchmarks over generated data (scripts/make_bench_data.py): engine load
// time and memory against the unit count, one thread's memory read bandwidth, and per question
// the text processing, the model run, the vector scan (against its floor: its bytes at that
// bandwidth), the word score and whole searches, one and eight at a time.
#include <benchmark/benchmark.h>

#include <malloc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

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
  static SearchConfig config(data_dir());
  const SearchMeta* m = config.meta();
  if (m == nullptr) {
    std::fprintf(stderr, "no search configuration in %s: run scripts/make_bench_data.py\n", data_dir().c_str());
    std::exit(1);
  }
  return *m;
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

// A field of /proc/self/status in KiB (VmRSS: resident now, VmHWM: resident at the peak).
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

// Starts a new peak: freed heap goes back to the system and VmHWM restarts from VmRSS.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

const char* kQuestion = "Подскажите, какое наказание за незаконное ношение оружия без лицензии и кражу машины?";

// engine_MiB: what the loaded engine keeps resident; load_peak_MiB: the highest resident
// growth while loading (the parsed records and the engine side by side); peak_MiB: the process.
void BM_EngineLoad(benchmark::State& state) {
  const SearchMeta& m = meta();
  double kept = 0, load_peak = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const long before = status_kib("VmRSS");
    state.ResumeTiming();
    auto e = std::make_optional(load_engine(m, engine_dir(state.range(0))));
    benchmark::DoNotOptimize(e);
    state.PauseTiming();
    load_peak = static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
    peak = static_cast<double>(status_kib("VmHWM")) / 1024.0;
    malloc_trim(0);
    kept = static_cast<double>(status_kib("VmRSS") - before) / 1024.0;
    e.reset();
    state.ResumeTiming();
  }
  state.counters["engine_MiB"] = kept;
  state.counters["load_peak_MiB"] = load_peak;
  state.counters["peak_MiB"] = peak;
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

// One thread's read bandwidth from memory: the best of several passes over 256 MiB, read 64
// bytes a step into four independent sums.
double memory_bytes_per_second() {
  static const double rate = [] {
    std::vector<std::uint64_t> buffer((256u << 20) / sizeof(std::uint64_t), 1);
    double best = 0;
    for (int pass = 0; pass < 8; ++pass) {
      const auto start = std::chrono::steady_clock::now();
#if defined(__SSE2__)
      const auto* p = reinterpret_cast<const __m128i*>(buffer.data());
      __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
      for (std::size_t i = 0; i + 4 <= buffer.size() / 2; i += 4) {
        s0 = _mm_add_epi64(s0, _mm_load_si128(p + i));
        s1 = _mm_add_epi64(s1, _mm_load_si128(p + i + 1));
        s2 = _mm_add_epi64(s2, _mm_load_si128(p + i + 2));
        s3 = _mm_add_epi64(s3, _mm_load_si128(p + i + 3));
      }
      const __m128i sums = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
#else
      std::uint64_t sums[8] = {};
      for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        for (int l = 0; l < 8; ++l) sums[l] += buffer[i + l];
      }
#endif
      benchmark::DoNotOptimize(sums);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::max(best, static_cast<double>(buffer.size() * sizeof(std::uint64_t)) / took.count());
    }
    return best;
  }();
  return rate;
}

void BM_MemoryBandwidth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(memory_bytes_per_second());
  state.counters["GB_per_s"] = memory_bytes_per_second() / 1e9;
}
BENCHMARK(BM_MemoryBandwidth)->Iterations(1);

// floor_us: the engine's N*H*4 bytes at the measured bandwidth; x_floor: the scan against it.
// The second argument 0 scores every unit exactly, without the 8-bit copy's bounds.
void BM_VectorScan(benchmark::State& state) {
  const Engine& bounded = engine(state.range(0));
  Engine plain;
  if (state.range(1) == 0) {
    plain.vectors = bounded.vectors;
    plain.dim = bounded.dim;
  }
  const Engine& e = state.range(1) == 0 ? plain : bounded;
  const auto q = random_query(e.dim);
  const double bytes = static_cast<double>(e.vectors.size() * sizeof(float));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(vector_list(e, q));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double floor_s = bytes / memory_bytes_per_second();
  state.counters["floor_us"] = floor_s * 1e6;
  state.counters["x_floor"] = took.count() / static_cast<double>(state.iterations()) / floor_s;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.vectors.size() * sizeof(float)));
}
BENCHMARK(BM_VectorScan)
    ->ArgsProduct({{3000, 10000, 30000}, {1, 0}})
    ->ArgNames({"units", "bounded"})
    ->Unit(benchmark::kMicrosecond);

void BM_WordScore(benchmark::State& state) {
  const Engine& e = engine(state.range(0));
  const auto words = index_words(meta(), strip_filler_words(meta(), kQuestion));
  for (auto _ : state) benchmark::DoNotOptimize(word_list(e, words));
}
BENCHMARK(BM_WordScore)->Arg(30000)->Unit(benchmark::kMicrosecond);

// A whole question: embedding with the model (one session, runs one at a time) and ranking.
// latency_ms: the time of one search as each thread saw it; per_s: searches of all threads.
void BM_Search(benchmark::State& state) {
  const Engine& e = engine(30000);
  EmbeddingModel& mdl = model();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto q = embed_text(mdl, strip_noise_words(meta(), kQuestion));
    benchmark::DoNotOptimize(rank_units(meta(), e, q, kQuestion, 6));
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const double latency_ms = took.count() / static_cast<double>(state.iterations());
  state.counters["latency_ms"] = benchmark::Counter(latency_ms, benchmark::Counter::kAvgThreads);
  state.counters["per_s"] = 1000.0 / latency_ms;  // summed over the threads
}
BENCHMARK(BM_Search)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qz::search

BENCHMARK_MAIN();
