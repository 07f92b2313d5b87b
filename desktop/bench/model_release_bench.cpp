// Resident memory of this process around the embedding model's idle release, on the bench
// encoder: before the model loads, with it loaded and used by searches on another thread (as
// the blocking pool does), and after the idle pass released it and the last holder let go. The
// target is on anonymous memory (the heap); the library's code pages stay mapped either way, and
// the ONNX Runtime environment stays for the process.
//
//   bench_model_release [questions]      (default 50; QZ_BENCH_DATA names the data folder)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "state/app_state.h"
#include "search/embedding_model.h"
#include "search/model_slot.h"
#include "support/running_server.h"
#include "bench_figures.h"

namespace {

using qz::bench::load_average;

constexpr const char* kQuestion = "украл машину у прохожего и убегал от полиции";

// Resident memory from /proc/self/status: anonymous pages (heap, stacks) and file pages (mostly
// the libraries' code).
struct Resident {
  double anonymous = 0;
  double file = 0;
};

Resident resident() {
  std::ifstream in("/proc/self/status");
  Resident r;
  std::string key;
  double kib = 0;
  while (in >> key) {
    if (key == "RssAnon:" && in >> kib) r.anonymous = kib / 1024;
    if (key == "RssFile:" && in >> kib) r.file = kib / 1024;
  }
  return r;
}

void row(const char* what, Resident r, const std::string& target = "") {
  std::printf("%-44s %7.1f MiB anonymous, %6.1f MiB file   %s\n", what, r.anonymous, r.file, target.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int questions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const char* env = std::getenv("QZ_BENCH_DATA");
  const std::filesystem::path data = env != nullptr ? env : QZ_BENCH_DATA_DEFAULT;
  if (!std::filesystem::exists(data / "model" / "model_optimized.onnx")) {
    std::fprintf(stderr, "no bench model in %s: build the target search_bench_data\n", data.c_str());
    return 2;
  }
  qz::testing::TempDir app_dir;
  auto state = qz::build_app_state(data, app_dir.path(), 0);
  const Resident before_load = resident();

  bool embedded = true;
  std::thread searches([&] {
    for (int i = 0; i < questions; ++i) embedded = qz::search::embed_query(state->engines, kQuestion, 0).value() && embedded;
  });
  searches.join();
  if (!embedded) {
    std::fprintf(stderr, "the bench model did not load from %s\n", data.c_str());
    return 2;
  }
  const Resident loaded = resident();

  qz::search::release_idle_model(*state->engines.model_slot,
                                 std::chrono::steady_clock::now() + qz::search::kModelIdleLimit * 2);
  const Resident released = resident();

  const double model_share = loaded.anonymous - before_load.anonymous;
  const double kept = released.anonymous - before_load.anonymous;
  std::printf("embedding model idle release on %s, %d questions; load average %s\n", data.c_str(), questions,
              load_average().c_str());
  row("resident before the model loads", before_load);
  row("resident with the model loaded and used", loaded);
  row("resident after the idle release", released);
  char target[112];
  std::snprintf(target, sizeof target, "target < %.1f MiB (a fifth of the model's %.1f): %s", model_share / 5,
                model_share, kept < model_share / 5 ? "met" : "MISSED");
  std::printf("%-44s %7.1f MiB anonymous   %s\n", "  kept after the release", kept, target);
  return 0;
}
