#pragma once
// Waiting for a state in tests.

#include <functional>

namespace qz::testing {

// Polls every 10 ms until the condition holds or 20 s have passed; returns whether it held.
bool eventually(const std::function<bool()>& condition);

}  // namespace qz::testing
