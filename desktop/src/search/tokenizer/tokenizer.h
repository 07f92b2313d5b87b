#pragma once
// A tokenizer read from a tokenizer.json: normalizer, pre-tokenizer, vocabulary model, added
// tokens and post-processor, with truncation and padding. Immutable after setup; encode() is
// const and may run on many threads at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qz::search {

struct Encoding {
  std::vector<std::int64_t> ids, attention_mask, type_ids;
};

enum class TruncationStrategy { kLongestFirst, kOnlyFirst, kOnlySecond };
enum class TruncationDirection { kRight, kLeft };

struct TruncationSettings {
  std::size_t max_length;
  std::size_t stride = 0;
  TruncationStrategy strategy = TruncationStrategy::kLongestFirst;
  TruncationDirection direction = TruncationDirection::kRight;
};

enum class PaddingDirection { kRight, kLeft };

// The longest token sequence of any model the program loads; a definition that pads beyond it
// would make every encoding that long, so it is refused.
inline constexpr std::size_t kLongestPadding = 8192;

struct PaddingSettings {
  std::optional<std::size_t> fixed_length;  // nothing: pad to the longest of the batch
  std::optional<std::size_t> pad_to_multiple_of;
  PaddingDirection direction = PaddingDirection::kRight;
  std::int64_t pad_id = 0;
  std::int64_t pad_type_id = 0;
};

struct TokenizerParts;

class Tokenizer {
 public:
  // Any unknown component type is an error.
  static Result<Tokenizer> from_json_text(std::string_view tokenizer_json);
  static Result<Tokenizer> from_file(const std::filesystem::path& tokenizer_json);

  // Fails when the stride does not fit inside max_length less the special tokens.
  Status set_truncation(const TruncationSettings& settings);
  void disable_truncation() { truncation_.reset(); }
  void disable_padding() { padding_.reset(); }

  const std::optional<TruncationSettings>& truncation() const { return truncation_; }
  const std::optional<PaddingSettings>& padding() const { return padding_; }
  // Special tokens the post-processor adds to one sequence.
  std::size_t added_special_tokens() const;

  Result<Encoding> encode(std::string_view text, bool add_special_tokens) const;

 private:
  std::shared_ptr<const TokenizerParts> parts_;
  std::optional<TruncationSettings> truncation_;
  std::optional<PaddingSettings> padding_;
};

}  // namespace qz::search
