/*
 * Runs the driver's tool under a time limit and parses its answer strictly; a failed run and
 * unreadable text both end as an empty optional.
 */
#include "platform/gpu_probe.h"

#include <charconv>

#include "common/ascii.h"
#include "platform/bounded_run.h"

namespace qz::platform {

std::optional<std::uint32_t> parse_free_memory(std::string_view output) {
  const std::string_view line = ascii_trim(output.substr(0, output.find('\n')));
  if (line.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // The number must fill the line: "8123" gives 8123, while "8123 MiB", "-1" and the too large
  // "4294967296" give nothing.
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> gpu_free_memory_mib(const std::filesystem::path& tool, std::chrono::milliseconds limit) {
  const auto output = run_for_output(tool, {"--query-gpu=memory.free", "--format=csv,noheader,nounits"}, limit);
  if (!output) return std::nullopt;
  return parse_free_memory(*output);
}

}  // namespace qz::platform
