#pragma once
// Reading unsigned decimal numbers from text given by people and pages.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qz {

// An optional '+' followed by ASCII digits only, at most `max`; nothing for anything else
// (empty text, a sign alone, any other character, a larger value).
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text,
                                                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

}  // namespace qz
