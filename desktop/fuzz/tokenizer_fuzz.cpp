// Fuzzes the tokenizer: the first byte chooses between loading the rest as a definition (and
// encoding a sample text with it) and encoding the rest with a small WordPiece tokenizer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/tokenizer/tokenizer.h"

namespace {

// Small enough to trace by hand: by WordPiece's longest match, "парковку" splits into "парков" (5)
// and "##ку" (4), while "ab" has no "##b" to finish it and becomes [UNK] (1).
constexpr std::string_view kSample = R"({
  "version": "1.0", "truncation": {"max_length": 64, "stride": 0, "strategy": "LongestFirst", "direction": "Right"},
  "padding": {"strategy": {"Fixed": 16}, "direction": "Right", "pad_to_multiple_of": 8, "pad_id": 0,
              "pad_type_id": 0, "pad_token": "[PAD]"},
  "added_tokens": [{"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false,
                    "normalized": false, "special": true},
                   {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false,
                    "normalized": false, "special": true}],
  "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true,
                 "strip_accents": null, "lowercase": true},
  "pre_tokenizer": {"type": "BertPreTokenizer"},
  "post_processor": null, "decoder": null,
  "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
            "max_input_chars_per_word": 100,
            "vocab": {"[PAD]": 0, "[UNK]": 1, "штраф": 2, "за": 3, "##ку": 4, "парков": 5, "a": 6}}
})";

// Loads kSample on the first call and keeps the result for the life of the process, so later
// inputs don't pay for parsing and the returned pointer stays valid. Null means the definition was
// refused.
const qz::search::Tokenizer* sample() {
  static const auto tokenizer = qz::search::Tokenizer::from_json_text(kSample);
  return tokenizer.ok() ? &*tokenizer : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Bit 0 picks the mode and bit 1 is passed as encode's flag: 1 encodes with false, 3 with true.
  // The higher bits are ignored.
  if (data[0] & 1) {
    const auto* tokenizer = sample();
    if (tokenizer == nullptr) __builtin_trap();
    (void)tokenizer->encode(rest, (data[0] & 2) != 0);
    return 0;
  }
  // A refused definition is a normal outcome. One that loads must also survive encoding, both of
  // ordinary text and of an empty string.
  if (const auto tokenizer = qz::search::Tokenizer::from_json_text(rest); tokenizer.ok()) {
    (void)tokenizer->encode("Штраф за парковку a ab", true);
    (void)tokenizer->encode("", false);
  }
  return 0;
}
