// The first law search of a fresh program without a warm-up, on the 30,000-unit bench engine
// with its files in the page cache, beside its target, and the next search of the same program;
// then that first search's work in this process: the law search task on a fresh registry, the
// search configuration, the engine load on the blocking pool and on one thread with the parts of
// the latter (reading and parsing chunks.json, reading vectors.f32, the word index, the 8-bit
// copy), the model load and its first two runs. Medians over the runs.
//
//   bench_first_search [runs]      (default 7; QZ_BENCH_DATA names the data folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "search/coarse_vectors.h"
#include "search/embedding_model.h"
#include "search/engine.h"
#include "search/engine_registry.h"
#include "search/search_meta.h"
#include "search/search_tasks.h"
#include "server/http/blocking_pool.h"
#include "server/routes/search_routes.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "bench_data.h"
#include "bench_figures.h"

namespace {

using qz::bench::ms_of;
using qz::bench::median;
using qz::bench::load_average;

constexpr const char* kQuestion = "украл машину у прохожего и убегал от полиции";
constexpr const char* kServer = "server_15_Lumora";
constexpr double kFirstSearchTargetMs = 400;

// Reads every file under the folder once, so that the runs find them in the page cache.
void read_into_page_cache(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) (void)qz::read_file_bytes(entry.path());
  }
}

template <typename T>
T need(qz::Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
    std::exit(1);
  }
  return std::move(*result);
}

struct Figures {
  std::vector<double> first, next, task, meta, engine_pool, engine_one, chunk_read, parse, vector_read, index, coarse,
      model, first_run, next_run;
};

void run_program_once(const std::filesystem::path& data, const std::filesystem::path& app_root, Figures& f) {
  qz::testing::RunningServer server({.law_data_dir = data, .app_root = app_root, .program = QZ_DESK_PROGRAM});
  const std::string target =
      std::string("/ui/search?server=") + kServer + "&q=" + qz::testing::percent_encode(kQuestion);
  auto search = [&] {
    const auto response = qz::testing::http_request(server.port(), "GET", target);
    if (response.status != 200 || response.body == "[]") {
      std::fprintf(stderr, "the search answered %d %s\n", response.status, response.body.c_str());
      std::exit(1);
    }
  };
  f.first.push_back(ms_of(search));
  f.next.push_back(ms_of(search));
}

// The first search's work in this process, whole and in parts.
void run_parts_once(const std::filesystem::path& data, Figures& f) {
  qz::server::BlockingPool search_pool(qz::server::kSearchPoolThreads, qz::server::kSearchPoolIdle);
  qz::TaskRunner* pool = &search_pool;
  qz::search::SearchConfig config(data);
  const qz::search::SearchMeta* meta = nullptr;
  f.meta.push_back(ms_of([&] { meta = config.meta(); }));
  if (!meta) {
    std::fprintf(stderr, "no search configuration in %s\n", data.c_str());
    std::exit(1);
  }
  {
    qz::search::EngineRegistry engines(data, std::make_shared<qz::search::ModelSlot>());
    f.task.push_back(ms_of([&] {
      if (need(qz::search::law_search_task(engines, meta, kServer, kQuestion, 6, pool), "search").empty()) {
        std::fprintf(stderr, "the search task found nothing\n");
        std::exit(1);
      }
    }));
  }
  const auto dir = data / "engines" / kServer;
  f.engine_pool.push_back(ms_of([&] { (void)need(qz::search::load_engine(*meta, dir, pool), "engine"); }));
  f.engine_one.push_back(ms_of([&] { (void)need(qz::search::load_engine(*meta, dir), "engine"); }));

  std::string bytes;
  f.chunk_read.push_back(ms_of([&] { bytes = qz::read_file_bytes(dir / "chunks.json").value_or(""); }));
  qz::search::EngineJson records;
  f.parse.push_back(ms_of([&] { records = need(qz::search::parse_engine_json(bytes), "chunks.json"); }));
  std::vector<float> vectors;
  f.vector_read.push_back(ms_of([&] { vectors = need(qz::search::read_vector_file(dir / "vectors.f32"), "vectors"); }));
  const std::uint64_t dim = records.dim;
  f.coarse.push_back(ms_of([&] { (void)qz::search::make_coarse_vectors(vectors, dim); }));
  std::optional<qz::search::Engine> built;
  f.index.push_back(ms_of([&] { built = qz::search::build_engine(*meta, std::move(records), std::move(vectors)); }));
  f.index.back() -= f.coarse.back();
  built.reset();

  std::shared_ptr<qz::search::EmbeddingModel> model;
  f.model.push_back(ms_of([&] { model = need(qz::search::load_embedding_model(data / "model"), "model"); }));
  f.first_run.push_back(ms_of([&] { (void)qz::search::embed_text(*model, kQuestion); }));
  f.next_run.push_back(ms_of([&] { (void)qz::search::embed_text(*model, kQuestion); }));
}

void row(const char* what, const std::vector<double>& values, const std::string& note = "") {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::printf("%-46s %8.1f ms  (%.1f–%.1f)  %s\n", what, median(values), *low, *high, note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const auto found = qz::bench::bench_data_for(kServer, QZ_BENCH_DATA_DEFAULT);
  if (!found) return 2;
  const std::filesystem::path& data = *found;
  const std::string load_before = load_average();
  read_into_page_cache(data);

  qz::testing::TempDir app_dir;
  Figures f;
  for (int i = 0; i < runs; ++i) {
    run_program_once(data, app_dir.path() / std::to_string(i), f);
    run_parts_once(data, f);
  }

  const double first = median(f.first);
  char verdict[96];
  std::snprintf(verdict, sizeof verdict, "target < %.0f ms: %s", kFirstSearchTargetMs,
                first < kFirstSearchTargetMs ? "met" : "MISSED");
  std::printf("first law search of a fresh program on %s, files cached, %d runs, medians (lowest–highest); "
              "load average %s before, %s after\n",
              data.c_str(), runs, load_before.c_str(), load_average().c_str());
  row("first /ui/search, no warm-up", f.first, verdict);
  row("next /ui/search", f.next);
  std::printf("in this process:\n");
  row("first law search task, blocking pool", f.task);
  row("  search configuration", f.meta);
  row("  engine load, blocking pool", f.engine_pool);
  row("  engine load, one thread", f.engine_one);
  row("    read chunks.json", f.chunk_read);
  row("    parse chunks.json", f.parse);
  row("    read vectors.f32", f.vector_read);
  row("    word index and maps", f.index);
  row("    8-bit copy", f.coarse);
  row("  model load", f.model);
  row("  first model run", f.first_run);
  row("  next model run", f.next_run);
  return 0;
}
