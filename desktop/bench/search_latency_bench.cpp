// Latency of one law search on the 30,000-unit bench engine, as medians beside their targets:
// the model run, /ui/search end to end through the real program's local server (on a fresh
// connection each time, and on one kept-alive connection as the page asks), the round trip
// of a route that does no work (/ui/update), the law search task in this process, the vector
// scan on the blocking pool and on one thread, and the ranking's steps before and after the
// model run. The runs interleave, so a load that changes meanwhile weighs on each figure alike.
// Two targets are ratios within the run: the kept-alive route over the same task in this
// process, and the ranking after the model run against one read of the engine's 8-bit codes
// by as many threads as the scan uses, already running (the machine's bandwidth); both the
// ranking and that read start right after a model run, as in a search. The task is also timed
// handed to a pool thread that waited for it, as the program's search threads do.
//
//   bench_search_latency [runs]      (default 200; QZ_BENCH_DATA names the data folder)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "state/app_state.h"
#include "search/embedding_model.h"
#include "search/engine_registry.h"
#include "search/ranking.h"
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
constexpr double kOverModelTargetMs = 1.5;
constexpr double kScanTargetMs = 1.0;
constexpr double kRouteOverTaskTargetMs = 0.6;
constexpr double kRankingOverReadTarget = 1.5;

void row(const char* what, double value, const std::string& target) {
  std::printf("%-44s %8.3f ms   %s\n", what, value, target.c_str());
}

std::string verdict(double value, double limit) {
  char text[96];
  std::snprintf(text, sizeof text, "target < %.3f ms: %s", limit, value < limit ? "met" : "MISSED");
  return text;
}

// Threads that read a buffer once between them, each its own slice, timed from the moment all
// of them are running: what the memory gives that many cores, without any thread's wake-up.
class SliceReaders {
 public:
  SliceReaders(const std::int8_t* data, std::size_t size, std::size_t threads) : data_(data), size_(size) {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this, t, threads] { run(t, threads); });
  }
  ~SliceReaders() {
    round_.store(-1);
    round_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  double read_ms() {
    ready_.store(0);
    done_.store(0);
    go_.store(false);
    round_.fetch_add(1);
    round_.notify_all();
    while (ready_.load() != threads_.size()) {
    }
    const auto start = std::chrono::steady_clock::now();
    go_.store(true);
    while (done_.load() != threads_.size()) {
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  void run(std::size_t index, std::size_t count) {
    for (int seen = 0;;) {
      round_.wait(seen);
      seen = round_.load();
      if (seen < 0) return;
      ready_.fetch_add(1);
      while (!go_.load()) {
      }
      // Kept in an atomic, so that the sums are not left out.
      sink_.fetch_add(sum_of(data_ + size_ * index / count, data_ + size_ * (index + 1) / count));
      done_.fetch_add(1);
    }
  }

  // Four 16-byte loads a step into separate sums, so that the loads and not the adds set the pace.
  static std::uint64_t sum_of(const std::int8_t* begin, const std::int8_t* end) {
    std::uint64_t sum = 0;
#if defined(__SSE2__) || defined(_M_X64)
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (; begin + 64 <= end; begin += 64) {
      for (int k = 0; k < 4; ++k) {
        acc[k] = _mm_add_epi64(acc[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16 * k)));
      }
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    _mm_add_epi64(_mm_add_epi64(acc[0], acc[1]), _mm_add_epi64(acc[2], acc[3])));
    sum = lanes[0] + lanes[1];
#endif
    for (; begin < end; ++begin) sum += static_cast<std::uint8_t>(*begin);
    return sum;
  }

  const std::int8_t* data_;
  const std::size_t size_;
  std::atomic<int> round_{0};
  std::atomic<std::size_t> ready_{0}, done_{0};
  std::atomic<bool> go_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const auto found = qz::bench::bench_data_for(kServer, QZ_BENCH_DATA_DEFAULT);
  if (!found) return 2;
  const std::filesystem::path& data = *found;
  const std::string load_before = load_average();

  qz::testing::TempDir app_dir;
  auto state = qz::build_app_state(data, app_dir.path() / "in-process", 0);
  const qz::search::SearchMeta* meta = state->engines.search_config->meta();
  const auto engine = meta != nullptr ? qz::search::get_engine(state->engines, kServer, meta).value() : nullptr;
  if (!engine || !qz::search::embed_query(state->engines, kQuestion, engine->dim).value()) {
    std::fprintf(stderr, "the bench engine or its model did not load from %s\n", data.c_str());
    return 2;
  }
  qz::server::BlockingPool search_pool(qz::server::kSearchPoolThreads, qz::server::kSearchPoolIdle);
  qz::TaskRunner* pool = &search_pool;

  qz::testing::RunningServer server({.law_data_dir = data, .app_root = app_dir.path() / "program",
                                     .program = QZ_DESK_PROGRAM});
  const std::string target =
      std::string("/ui/search?server=") + kServer + "&q=" + qz::testing::percent_encode(kQuestion);
  auto get = [&](const std::string& path, bool hits) {
    const auto response = qz::testing::http_request(server.port(), "GET", path);
    if (response.status != 200 || (hits && response.body == "[]")) {
      std::fprintf(stderr, "%s answered %d %s\n", path.c_str(), response.status, response.body.c_str());
      std::exit(1);
    }
  };
  auto search = [&] { get(target, true); };
  qz::testing::RawConnection kept(server.port());
  const std::string kept_request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  auto search_kept = [&] {
    kept.send(kept_request);
    const auto response = kept.read_response();
    if (response.status != 200 || response.body == "[]") {
      std::fprintf(stderr, "the kept-alive search answered %d %s\n", response.status, response.body.c_str());
      std::exit(1);
    }
  };
  auto round_trip = [&] { get("/ui/update", false); };
  for (int i = 0; i < 10; ++i) search();  // loads the engine and the model, warms the pool

  const auto& codes = engine->coarse.codes;
  SliceReaders readers(codes.data(), codes.size(), qz::search::vector_scan_threads());
  SliceReaders reader(codes.data(), codes.size(), 1);
  std::vector<double> model, end_to_end, end_to_end_kept, http, task, scan_pool, scan_one, words, after_model,
      read_spread, read_one, task_waited;
  // A thread that waits for its task as the program's search threads do.
  qz::server::BlockingPool waited(1);
  std::optional<std::vector<float>> query;
  for (int i = 0; i < runs; ++i) {
    qz::search::WordRanking ranking;
    words.push_back(ms_of([&] { ranking = qz::search::rank_words(*meta, *engine, kQuestion); }));
    model.push_back(ms_of([&] { query = qz::search::embed_query(state->engines, kQuestion, engine->dim).value(); }));
    after_model.push_back(ms_of([&] {
      qz::search::finish_ranking(*meta, *engine, std::move(ranking), query, kQuestion, 6, pool);
    }));
    end_to_end.push_back(ms_of(search));
    end_to_end_kept.push_back(ms_of(search_kept));
    http.push_back(ms_of(round_trip));
    task.push_back(ms_of([&] { qz::search::law_search_task(state->engines, meta, kServer, kQuestion, 6, pool).value(); }));
    task_waited.push_back(ms_of([&] {
      waited.submit([&] { return qz::search::law_search_task(state->engines, meta, kServer, kQuestion, 6, pool).value(); })
          .get();
    }));
    scan_pool.push_back(ms_of([&] { qz::search::vector_list(*engine, *query, pool); }));
    scan_one.push_back(ms_of([&] { qz::search::vector_list(*engine, *query, nullptr); }));
    qz::search::embed_query(state->engines, kQuestion, engine->dim).value();
    read_spread.push_back(readers.read_ms());
    qz::search::embed_query(state->engines, kQuestion, engine->dim).value();
    read_one.push_back(reader.read_ms());
  }
  const double model_ms = median(model);
  const double end_ms = median(end_to_end);
  std::printf("law search on %s (%zu units, H = %llu), %d runs, medians; load average %s before, %s after\n",
              data.c_str(), engine->unit_count(), static_cast<unsigned long long>(engine->dim), runs,
              load_before.c_str(), load_average().c_str());
  row("model run (tokenizer, encoder, pooling)", model_ms, "");
  row("/ui/search end to end", end_ms, verdict(end_ms, model_ms + kOverModelTargetMs) + " (model run + 1.5)");
  row("  over the model run", end_ms - model_ms, "");
  const double kept_ms = median(end_to_end_kept);
  row("/ui/search end to end, kept-alive connection", kept_ms, verdict(kept_ms, model_ms + kOverModelTargetMs));
  row("  over the model run", kept_ms - model_ms, "");
  row("HTTP round trip of a route without work", median(http), "");
  const double task_ms = median(task);
  row("law search task in this process", task_ms, "");
  row("  kept-alive /ui/search over it", kept_ms - task_ms, verdict(kept_ms - task_ms, kRouteOverTaskTargetMs));
  const double waited_ms = median(task_waited);
  row("the same task handed to a thread that waited", waited_ms, "");
  row("  kept-alive /ui/search over that", kept_ms - waited_ms, "");
  row("vector scan, blocking pool", median(scan_pool), verdict(median(scan_pool), kScanTargetMs));
  row("vector scan, one thread", median(scan_one), "");
  row("word steps (run during the model run)", median(words), "");
  const double read_ms = median(read_spread);
  const double gigabytes = static_cast<double>(codes.size()) / 1e9;
  char read_what[96];
  std::snprintf(read_what, sizeof read_what, "8-bit codes read once, %zu threads (%.1f GB/s)",
                qz::search::vector_scan_threads(), gigabytes / (read_ms / 1e3));
  row(read_what, read_ms, "");
  std::snprintf(read_what, sizeof read_what, "8-bit codes read once, one thread (%.1f GB/s)",
                gigabytes / (median(read_one) / 1e3));
  row(read_what, median(read_one), "");
  const double ranking_ms = median(after_model);
  row("ranking after the model run", ranking_ms,
      verdict(ranking_ms, kRankingOverReadTarget * read_ms) + " (1.5 x the read)");
  return 0;
}
