#pragma once
// The embedding-model slot: the loaded model, if any, and when a search last used it.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qz::search {

class EmbeddingModel;

struct LoadedModel {
  std::shared_ptr<EmbeddingModel> model;
  std::chrono::steady_clock::time_point last_use;
};

struct ModelSlot {
  std::mutex lock;  // held for a whole model load
  std::optional<LoadedModel> loaded;
  // The thread that releases an idle model, when one runs. Last member: it is stopped and
  // joined before the rest of the slot goes.
  std::jthread idle_release;
};

// Models unused for longer than this are released by the idle pass.
inline constexpr std::chrono::seconds kModelIdleLimit{180};

// One pass of the idle release: empties the slot when its model was last used more than
// kModelIdleLimit before `now` (exactly the limit keeps it). Searches holding the model keep it.
inline void release_idle_model(ModelSlot& slot, std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(slot.lock);
  if (!slot.loaded) return;
  const auto idle = now > slot.loaded->last_use ? now - slot.loaded->last_use : std::chrono::steady_clock::duration{};
  if (idle > kModelIdleLimit) slot.loaded.reset();
}

}  // namespace qz::search
