// Latency of one law search on the 30,000-unit bench engine, as medians beside their targets:
// the model run, /ui/search end to end through the real program's local server (on a fresh
// connection each time, and on one kept-alive connection as the page asks), the round trip
// of a route that does no work (/ui/update), the law search task in this process, the vector
// scan on the blocking pool and on one thread, and the ranking's steps before and after the
// model run. The runs interleave, so a load that changes meanwhile weighs on each figure alike.
//
//   bench_search_latency [runs]      (default 200; QZ_BENCH_DATA names the data folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "search/embedding_model.h"
#include "search/engine_registry.h"
#include "search/ranking.h"
#include "search/search_meta.h"
#include "search/search_tasks.h"
#include "server/http/blocking_pool.h"
#include "support/raw_http.h"
#include "support/running_server.h"

namespace {

constexpr const char* kQuestion = "украл машину у прохожего и убегал от полиции";
constexpr const char* kServer = "server_15_Lumora";
constexpr double kOverModelTargetMs = 1.5;
constexpr double kScanTargetMs = 1.0;

double ms_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void row(const char* what, double value, const std::string& target) {
  std::printf("%-44s %8.3f ms   %s\n", what, value, target.c_str());
}

std::string verdict(double value, double limit) {
  char text[96];
  std::snprintf(text, sizeof text, "target < %.3f ms: %s", limit, value < limit ? "met" : "MISSED");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const char* env = std::getenv("QZ_BENCH_DATA");
  const std::filesystem::path data = env != nullptr ? env : QZ_BENCH_DATA_DEFAULT;
  if (!std::filesystem::exists(data / "engines" / kServer / "vectors.f32")) {
    std::fprintf(stderr, "no bench engine in %s: build the target search_bench_data\n", data.c_str());
    return 2;
  }
  const std::string load_before = load_average();

  qz::testing::TempDir app_dir;
  auto state = qz::build_app_state(data, app_dir.path() / "in-process", 0);
  const qz::search::SearchMeta* meta = qz::search::search_meta();
  const auto engine = meta != nullptr ? qz::search::get_engine(state->engines, kServer, meta).value() : nullptr;
  if (!engine || !qz::search::embed_query(state->engines, kQuestion, engine->dim).value()) {
    std::fprintf(stderr, "the bench engine or its model did not load from %s\n", data.c_str());
    return 2;
  }
  qz::TaskRunner* pool = &qz::server::blocking_pool();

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

  std::vector<double> model, end_to_end, end_to_end_kept, http, task, scan_pool, scan_one, words, after_model;
  std::optional<std::vector<float>> query;
  for (int i = 0; i < runs; ++i) {
    model.push_back(ms_of([&] { query = qz::search::embed_query(state->engines, kQuestion, engine->dim).value(); }));
    end_to_end.push_back(ms_of(search));
    end_to_end_kept.push_back(ms_of(search_kept));
    http.push_back(ms_of(round_trip));
    task.push_back(ms_of([&] { qz::search::law_search_task(state->engines, meta, kServer, kQuestion, 6, pool).value(); }));
    scan_pool.push_back(ms_of([&] { qz::search::vector_list(*engine, *query, pool); }));
    scan_one.push_back(ms_of([&] { qz::search::vector_list(*engine, *query, nullptr); }));
    qz::search::WordRanking ranking;
    words.push_back(ms_of([&] { ranking = qz::search::rank_words(*meta, *engine, kQuestion); }));
    after_model.push_back(ms_of([&] {
      qz::search::finish_ranking(*meta, *engine, std::move(ranking), query, kQuestion, 6, pool);
    }));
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
  row("law search task in this process", median(task), "");
  row("vector scan, blocking pool", median(scan_pool), verdict(median(scan_pool), kScanTargetMs));
  row("vector scan, one thread", median(scan_one), "");
  row("word steps (run during the model run)", median(words), "");
  row("ranking after the model run", median(after_model), "");
  return 0;
}
