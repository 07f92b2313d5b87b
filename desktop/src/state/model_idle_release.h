#pragma once
#include "search/model_slot.h"

namespace qz {

// Starts the slot's thread "embed-idle": every 30 s it releases the model when idle too long,
// until the slot goes. A thread that cannot be started is fatal.
void start_model_idle_release(search::ModelSlot& slot);

}  // namespace qz
