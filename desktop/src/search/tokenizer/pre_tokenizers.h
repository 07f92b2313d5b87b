#pragma once
// Pre-tokenizers of tokenizer.json ("pre_tokenizer" member): split pieces of text into words.

#include <memory>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "search/tokenizer/normalized_string.h"

namespace qz::search {

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Replaces the pieces by their splits, in order; empty pieces are dropped.
  virtual void pre_tokenize(std::vector<NormalizedString>& pieces) const;

 protected:
  virtual void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const = 0;
};

using PreTokenizerPtr = std::shared_ptr<const PreTokenizer>;

Result<PreTokenizerPtr> pre_tokenizer_from_json(const Json& json);

}  // namespace qz::search
