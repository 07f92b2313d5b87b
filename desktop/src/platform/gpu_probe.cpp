#include "platform/gpu_probe.h"

#include <charconv>

#include "platform/bounded_run.h"

namespace qz::platform {

std::optional<std::uint32_t> parse_free_memory(std::string_view output) {
  std::string_view line = output.substr(0, output.find('\n'));
  constexpr std::string_view kBlank = " \t\r\v\f";
  const auto first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(kBlank) - first + 1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> gpu_free_memory_mib(const std::filesystem::path& tool, std::chrono::milliseconds limit) {
  const auto output = run_for_output(tool, {"--query-gpu=memory.free", "--format=csv,noheader,nounits"}, limit);
  if (!output) return std::nullopt;
  return parse_free_memory(*output);
}

}  // namespace qz::platform
