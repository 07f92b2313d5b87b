#pragma once
// Text normalizers of tokenizer.json ("normalizer" member).

#include "common/json_text.h"
#include "common/result.h"
#include "search/tokenizer/normalizer.h"

namespace qz::search {

// Builds a normalizer from its JSON object; an unknown type is an error.
Result<NormalizerPtr> normalizer_from_json(const Json& json);

}  // namespace qz::search
