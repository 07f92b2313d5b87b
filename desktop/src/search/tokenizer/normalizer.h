#pragma once
// One text normalizer of a tokenizer: changes a normalized string in place.

#include <memory>

#include "search/tokenizer/normalized_string.h"

namespace qz::search {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual void normalize(NormalizedString& s) const = 0;
};

using NormalizerPtr = std::shared_ptr<const Normalizer>;

}  // namespace qz::search
