#pragma once
#include <memory>

#include "search/model_slot.h"

namespace qz {

// Starts the thread "embed-idle": every 30 s it releases the model when idle too long.
// Never stops; a thread that cannot be started is fatal.
void start_model_idle_release(std::shared_ptr<search::ModelSlot> slot);

}  // namespace qz
