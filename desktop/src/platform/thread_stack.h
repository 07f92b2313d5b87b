#pragma once
// Work that needs a larger stack than the platform gives a thread by default.

#include <cstddef>
#include <functional>

#include "common/result.h"

namespace qz::platform {

// Runs `body` on a new thread with a stack of `bytes` and returns once it has finished; an error
// when no such thread can be started.
Status run_with_stack(std::size_t bytes, const std::function<void()>& body);

}  // namespace qz::platform
