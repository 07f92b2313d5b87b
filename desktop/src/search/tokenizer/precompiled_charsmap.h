#pragma once
// The precompiled character map normalizer: a double-array trie of replacements, base64 in tokenizer.json.

#include <string_view>

#include "common/result.h"
#include "search/tokenizer/normalizer.h"

namespace qz::search {

// An empty map gives a normalizer that changes nothing.
Result<NormalizerPtr> precompiled_normalizer(std::string_view charsmap_base64);

}  // namespace qz::search
