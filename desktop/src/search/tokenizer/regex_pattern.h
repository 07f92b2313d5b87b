#pragma once
// Split and replace patterns of tokenizer.json: {"String": literal} or {"Regex": Oniguruma pattern}.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::search {

class Regex;

class TextPattern {
 public:
  static Result<TextPattern> from_json(const Json& json, std::string_view where);
  static Result<TextPattern> regex(std::string_view pattern);
  static TextPattern literal(std::string text);

  // Non-overlapping matches, left to right, as byte spans.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;

 private:
  std::string literal_;
  std::shared_ptr<const Regex> regex_;
};

}  // namespace qz::search
