#pragma once
// Post-processors of tokenizer.json ("post_processor" member): add the special tokens.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::search {

struct TokenSequence {
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> type_ids;
};

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  // How many tokens process() adds to one sequence with special tokens on.
  virtual std::size_t added_tokens() const = 0;
  virtual void process(TokenSequence& seq, bool add_special_tokens) const = 0;
};

using PostProcessorPtr = std::shared_ptr<const PostProcessor>;

Result<PostProcessorPtr> post_processor_from_json(const Json& json);

}  // namespace qz::search
