#pragma once
// 32-bit floats in JSON as their shortest decimal form (0.27272728, not 0.27272728085517883).

#include "common/json_text.h"

namespace qz::voice {

// A number that the JSON writer prints as the shortest text reading back as the same float;
// null when the value is not finite.
Json float_json(float value);

}  // namespace qz::voice
