#pragma once
// Engines loaded so far, one per engine key, with the embedding-model slot they share.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "search/model_slot.h"

namespace qz::search {

class Engine;

struct EngineRegistry {
  EngineRegistry(std::filesystem::path law_dir, std::shared_ptr<ModelSlot> slot)
      : law_data_dir(std::move(law_dir)), model_slot(std::move(slot)) {}

  const std::filesystem::path law_data_dir;
  const std::shared_ptr<ModelSlot> model_slot;

  std::mutex map_lock;  // taken after load_lock when both are held
  std::unordered_map<std::string, std::shared_ptr<const Engine>> engines;
  std::mutex load_lock;  // engine loads run one at a time

  std::atomic<bool> model_failed{false};
};

}  // namespace qz::search
