#include "voice/float_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qz::voice {

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  // The shortest double of that text is the text itself, which is what the writer prints.
  return std::strtod(text, nullptr);
}

}  // namespace qz::voice
