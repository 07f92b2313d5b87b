/*
 * Names the calling thread; Linux takes names of up to 15 bytes.
 */
#include <pthread.h>

#include "platform/thread_name.h"

namespace qz::platform {

void set_current_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace qz::platform
