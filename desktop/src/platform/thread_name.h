#pragma once

namespace qz::platform {

// Names the calling thread for debuggers and process listings (at most 15 bytes are kept).
void set_current_thread_name(const char* name);

}  // namespace qz::platform
