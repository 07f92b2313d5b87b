// The law search in process and through the search route, over the law data directory named by
// QZ_BENCH_DATA (the generated sample or a larger generated engine).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "state/app_state.h"
#include "search/search_meta.h"
#include "search/search_tasks.h"
#include "server/http/http_types.h"
#include "server/routes/search_routes.h"

namespace {

// Times the same kind of law search twice in one process: as a direct call of the task, and
// through the search route with a request built by hand, without a socket. main builds the shared
// state and runs one untimed search first, so that loading stays out of both figures.
const char* const kQuestion = "украл машину у прохожего и убегал от полиции";
const char* const kQuestionQuery =
    "q=%D1%83%D0%BA%D1%80%D0%B0%D0%BB%20%D0%BC%D0%B0%D1%88%D0%B8%D0%BD%D1%83%20%D1%83%20%D0%BF%D1%80%D0%BE%D1%85"
    "%D0%BE%D0%B6%D0%B5%D0%B3%D0%BE%20%D0%B8%20%D1%83%D0%B1%D0%B5%D0%B3%D0%B0%D0%BB%20%D0%BE%D1%82%20%D0%BF%D0%BE"
    "%D0%BB%D0%B8%D1%86%D0%B8%D0%B8";

// Empty until main assigns it; both benchmarks dereference it unchecked, so they may run only
// after that.
std::shared_ptr<qz::AppState> state;

void BM_LawSearchTask(benchmark::State& st) {
  for (auto _ : st) {
    // The null last argument gives the search no task runner to spread its work over.
    benchmark::DoNotOptimize(
        qz::search::law_search_task(state->engines, state->engines.search_config->meta(), "server_15_Lumora",
                                    kQuestion, 6, nullptr).value());
  }
}

void BM_SearchRoute(benchmark::State& st) {
  qz::server::HttpRequest request;
  request.method = "GET";
  request.target = std::string("/ui/search?") + kQuestionQuery;
  qz::server::SearchRoutes routes;
  for (auto _ : st) {
    auto response = routes.search(*state, request);
    // The test for a missing response comes first, since the body can be read only when there is
    // one.
    if (!response || response->body == "[]") st.SkipWithError("no hits: is QZ_BENCH_DATA a law data directory?");
    benchmark::DoNotOptimize(response);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = std::getenv("QZ_BENCH_DATA");
  if (data == nullptr) {
    std::fprintf(stderr, "QZ_BENCH_DATA names no law data directory\n");
    return 2;
  }
  const auto app_dir = std::filesystem::temp_directory_path() / "qz-bench-app";
  state = qz::build_app_state(data, app_dir, 0);
  // The first search loads the configuration, the engine and the model.
  qz::search::law_search_task(state->engines, state->engines.search_config->meta(), "server_15_Lumora", kQuestion, 6,
                              nullptr)
      .value();
  // Registered here rather than by a static macro, next to the state they need. Real time makes
  // the wall clock, not this thread's CPU time, decide the iteration count.
  benchmark::RegisterBenchmark("BM_LawSearchTask", BM_LawSearchTask)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_SearchRoute", BM_SearchRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();
  // Takes the library's own flags, such as a filter, out of argv; the warm-up search above has run
  // by then whatever they select.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
