#pragma once
// Text normalizers of tokenizer.json ("normalizer" member).

#include <memory>

#include "common/json_text.h"
#include "common/result.h"
#include "search/tokenizer/normalized_string.h"

namespace qz::search {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual void normalize(NormalizedString& s) const = 0;
};

using NormalizerPtr = std::shared_ptr<const Normalizer>;

// Builds a normalizer from its JSON object; an unknown type is an error.
Result<NormalizerPtr> normalizer_from_json(const Json& json);

}  // namespace qz::search
