#pragma once

// Where a benchmark finds the generated search engines.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace qz::bench {

// QZ_BENCH_DATA, else the build's folder; nothing, said on stderr, when server's engine is not there.
inline std::optional<std::filesystem::path> bench_data_for(const char* server, const std::filesystem::path& built) {
  const char* env = std::getenv("QZ_BENCH_DATA");
  std::filesystem::path data = env != nullptr ? env : built;
  if (!std::filesystem::exists(data / "engines" / server / "vectors.f32")) {
    std::fprintf(stderr, "no bench engine in %s: build the target search_bench_data\n", data.c_str());
    return std::nullopt;
  }
  return data;
}

}  // namespace qz::bench
