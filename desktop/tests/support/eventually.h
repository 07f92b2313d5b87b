#pragma once
// Waiting for a state in tests.

#include <functional>

namespace qz::testing {

// Polls every 10 ms until the condition holds or 20 s have passed; returns whether it held.
bool eventually(const std::function<bool()>& condition);

// Polls every 50 ms, for looks that cost a round trip, until the condition holds or `seconds`
// have passed; returns whether it held.
bool eventually(double seconds, const std::function<bool()>& condition);

}  // namespace qz::testing
