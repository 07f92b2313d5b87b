#include "voice/temporary_path.h"

#include <atomic>
#include <random>

#include "platform/system_info.h"

namespace qz::voice {

std::filesystem::path temporary_path(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& suffix) {
  // Process-wide on purpose: with the process id it makes every name of this process unique.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return folder / (name + "." + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++) + "-" +
                   std::to_string(random() & 0xFFFFFF) + suffix);
}

}  // namespace qz::voice
