#pragma once
// Engines loaded so far, one per engine key, with the search configuration and the
// embedding-model slot they share.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "common/task_runner.h"
#include "search/model_slot.h"
#include "search/search_meta.h"

namespace qz::search {

class Engine;

struct EngineRegistry {
  EngineRegistry(std::filesystem::path law_dir, std::shared_ptr<ModelSlot> slot)
      : law_data_dir(std::move(law_dir)),
        search_config(std::make_shared<SearchConfig>(law_data_dir)),
        model_slot(std::move(slot)) {}

  const std::filesystem::path law_data_dir;
  // Shared with the voice correction, whose recordings may end after the registry is gone.
  const std::shared_ptr<SearchConfig> search_config;
  const std::shared_ptr<ModelSlot> model_slot;

  std::mutex map_lock;  // taken after load_lock when both are held
  std::unordered_map<std::string, std::shared_ptr<const Engine>> engines;
  std::mutex load_lock;  // engine loads run one at a time

  std::atomic<bool> model_failed{false};
};

// The engine of the key when it is loaded already, else null; never loads.
std::shared_ptr<const Engine> cached_engine(EngineRegistry& registry, std::string_view key);

// The engine of the key, loaded from law_data_dir/engines/<key> on first use; none (null) when
// the registry's search configuration is absent or the files are missing or invalid; the unavailable error
// when they cannot be read now. No failure is remembered. Blocks for as long as a load takes.
using EngineLookup = Result<std::shared_ptr<const Engine>>;
EngineLookup get_engine(EngineRegistry& registry, std::string_view key);

// The same with the configuration given by the caller (null = absent); a load shares its work
// with a few jobs of the runner (none when it is null).
EngineLookup get_engine(EngineRegistry& registry, std::string_view key, const SearchMeta* meta,
                        TaskRunner* runner = nullptr);

}  // namespace qz::search
