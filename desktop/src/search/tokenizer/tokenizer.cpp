/*
 * Loads a tokenizer definition from JSON and turns text into ids, type ids and an attention mask.
 * Loading builds the normalizer, pre-tokenizer, model, post-processor and added tokens, and stops
 * at the first error. Encoding passes text through them in that order of work: added tokens are
 * taken out first, the rest is normalized, split and given to the model, then the ids are
 * truncated, given special tokens and padded. The loaded parts sit behind a shared pointer, while
 * truncation and padding settings belong to each Tokenizer.
 */
#include "search/tokenizer/tokenizer.h"

#include <algorithm>
#include <string>

#include "common/json_text.h"
#include "common/utf8.h"
#include "search/tokenizer/added_vocabulary.h"
#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/model.h"
#include "search/tokenizer/normalizers.h"
#include "search/tokenizer/post_processors.h"
#include "search/tokenizer/pre_tokenizers.h"

namespace qz::search {

// The normalizer, pre-tokenizer and post-processor stay null when the definition leaves them out,
// so users must test them first. The model is set by any successful load.
struct TokenizerParts {
  NormalizerPtr normalizer;
  PreTokenizerPtr pre_tokenizer;
  ModelPtr model;
  PostProcessorPtr post_processor;
  AddedVocabulary added;
};

namespace {

namespace jf = json_fields;

const char* const kDecoderTypes[] = {"BPEDecoder", "ByteLevel", "WordPiece", "Metaspace", "CTC", "Sequence",
                                     "Replace", "Fuse", "Strip", "ByteFallback"};

// Only checks that the type is known, descending into the members of a Sequence through itself. No
// decoder is built, as encoding does not need one.
Status check_decoder(const Json& json) {
  auto type = jf::get_type(json, "decoder");
  if (!type) return type.error();
  for (const char* known : kDecoderTypes) {
    if (*type == known) {
      if (*type == "Sequence") {
        if (auto parts = jf::get_sequence(json, "decoder", "decoders", &check_decoder); !parts) return parts.error();
      }
      return ok_status();
    }
  }
  return Error{"unknown decoder type `" + *type + "`"};
}

Result<std::optional<TruncationSettings>> truncation_from_json(const Json& json) {
  // Null gives an empty optional, which means no truncation. That differs from an empty object,
  // which turns truncation on with the defaults below, such as a maximum of 512.
  if (json.is_null()) return std::optional<TruncationSettings>{};
  if (!json.is_object()) return Error{"member `truncation` must be an object or null"};
  constexpr std::string_view where = "truncation";
  TruncationSettings t{};
  auto max_length = jf::get_uint(json, where, "max_length", 512);
  auto stride = jf::get_uint(json, where, "stride", 0);
  auto strategy = jf::get_string(json, where, "strategy", std::string("LongestFirst"));
  auto direction = jf::get_string(json, where, "direction", std::string("Right"));
  if (!max_length) return max_length.error();
  if (!stride) return stride.error();
  if (!strategy) return strategy.error();
  if (!direction) return direction.error();
  t.max_length = static_cast<std::size_t>(*max_length);
  t.stride = static_cast<std::size_t>(*stride);
  if (*strategy == "LongestFirst") t.strategy = TruncationStrategy::kLongestFirst;
  else if (*strategy == "OnlyFirst") t.strategy = TruncationStrategy::kOnlyFirst;
  else if (*strategy == "OnlySecond") t.strategy = TruncationStrategy::kOnlySecond;
  else return Error{"truncation: unknown strategy `" + *strategy + "`"};
  if (*direction == "Right") t.direction = TruncationDirection::kRight;
  else if (*direction == "Left") t.direction = TruncationDirection::kLeft;
  else return Error{"truncation: unknown direction `" + *direction + "`"};
  return std::optional<TruncationSettings>{t};
}

// As with truncation, null means off. Without a strategy or with "BatchLongest", no fixed length
// is set here; {"Fixed": 128} sets one. Any other strategy is an error.
Result<std::optional<PaddingSettings>> padding_from_json(const Json& json) {
  if (json.is_null()) return std::optional<PaddingSettings>{};
  if (!json.is_object()) return Error{"member `padding` must be an object or null"};
  constexpr std::string_view where = "padding";
  PaddingSettings p;
  const auto strategy = json.find("strategy");
  if (strategy != json.end()) {
    if (strategy->is_object() && strategy->contains("Fixed")) {
      auto fixed = jf::get_uint(*strategy, where, "Fixed");
      if (!fixed) return fixed.error();
      // Checked before the cast, so an oversized number from the definition never becomes a length
      // to allocate.
      if (*fixed > kLongestPadding) return Error{"padding: fixed length " + std::to_string(*fixed) + " is too long"};
      p.fixed_length = static_cast<std::size_t>(*fixed);
    } else if (!(strategy->is_string() && strategy->get<std::string>() == "BatchLongest")) {
      return Error{"padding: unknown strategy"};
    }
  }
  auto direction = jf::get_string(json, where, "direction", std::string("Right"));
  auto multiple = jf::get_optional_uint(json, where, "pad_to_multiple_of");
  auto pad_id = jf::get_uint(json, where, "pad_id", 0);
  auto pad_type_id = jf::get_uint(json, where, "pad_type_id", 0);
  if (!direction) return direction.error();
  if (!multiple) return multiple.error();
  if (!pad_id) return pad_id.error();
  if (!pad_type_id) return pad_type_id.error();
  if (*direction == "Right") p.direction = PaddingDirection::kRight;
  else if (*direction == "Left") p.direction = PaddingDirection::kLeft;
  else return Error{"padding: unknown direction `" + *direction + "`"};
  if (*multiple && **multiple > kLongestPadding) {
    return Error{"padding: pad_to_multiple_of " + std::to_string(**multiple) + " is too large"};
  }
  if (*multiple) p.pad_to_multiple_of = static_cast<std::size_t>(**multiple);
  p.pad_id = static_cast<std::int64_t>(*pad_id);
  p.pad_type_id = static_cast<std::int64_t>(*pad_type_id);
  return std::optional<PaddingSettings>{p};
}

// Keeps `length` tokens from the side the direction keeps.
void truncate_to(TokenSequence& seq, std::size_t length, TruncationDirection direction) {
  // Both vectors are cut at the same places, so they must have equal length on entry. With ids 1
  // to 5 and a length of 3, kRight keeps 1, 2, 3 and kLeft keeps 3, 4, 5.
  if (seq.ids.size() <= length) return;
  if (direction == TruncationDirection::kRight) {
    seq.ids.resize(length);
    seq.type_ids.resize(length);
  } else {
    const auto cut = static_cast<std::ptrdiff_t>(seq.ids.size() - length);
    seq.ids.erase(seq.ids.begin(), seq.ids.begin() + cut);
    seq.type_ids.erase(seq.type_ids.begin(), seq.type_ids.begin() + cut);
  }
}

// Handles the case of one sequence, where kLongestFirst and kOnlyFirst cut the same tokens.
Status truncate_single(TokenSequence& seq, const TruncationSettings& t) {
  // A maximum of 0 empties the sequence whatever the strategy, so even kOnlySecond does not fail
  // here.
  if (t.max_length == 0) {
    seq.ids.clear();
    seq.type_ids.clear();
    return ok_status();
  }
  // A sequence that fits succeeds under any strategy; kOnlySecond fails only once something has to
  // be cut.
  if (seq.ids.size() <= t.max_length) return ok_status();
  const std::size_t to_remove = seq.ids.size() - t.max_length;
  switch (t.strategy) {
    case TruncationStrategy::kLongestFirst:
      truncate_to(seq, t.max_length, t.direction);
      return ok_status();
    case TruncationStrategy::kOnlyFirst:
      if (seq.ids.size() > to_remove) {
        // With 10 ids and a maximum of 8, to_remove is 2 and 8 ids remain.
        truncate_to(seq, seq.ids.size() - to_remove, t.direction);
        return ok_status();
      }
      return Error{"Truncation error: Sequence to truncate too short to respect the provided max_length"};
    case TruncationStrategy::kOnlySecond:
      return Error{"Truncation error: Second sequence not provided"};
  }
  return ok_status();
}

}  // namespace

// Reads the parts in order of dependence: the added tokens need the finished model and normalizer.
// The Tokenizer is put together only after everything has parsed, so a failure returns just the
// error.
Result<Tokenizer> Tokenizer::from_json_text(std::string_view tokenizer_json) {
  if (!is_valid_utf8(tokenizer_json)) return Error{"tokenizer definition is not valid UTF-8"};
  auto json = parse_json_text(tokenizer_json);
  if (!json) return Error{"tokenizer definition is not valid JSON"};
  if (!json->is_object()) return Error{"tokenizer definition must be a JSON object"};
  auto parts = std::make_shared<TokenizerParts>();
  // Makes a missing member look the same as an explicit null. The null value is static because the
  // lambda returns a reference, which must outlive the call.
  auto member = [&](const char* key) -> const Json& {
    static const Json null_json;
    auto it = json->find(key);
    return it == json->end() ? null_json : *it;
  };
  if (!member("normalizer").is_null()) {
    auto n = normalizer_from_json(member("normalizer"));
    if (!n) return n.error();
    parts->normalizer = std::move(*n);
  }
  if (!member("pre_tokenizer").is_null()) {
    auto p = pre_tokenizer_from_json(member("pre_tokenizer"));
    if (!p) return p.error();
    parts->pre_tokenizer = std::move(*p);
  }
  // Not guarded by a null test like the optional members: model_from_json gets the null and its
  // result decides.
  auto model = model_from_json(member("model"));
  if (!model) return model.error();
  parts->model = std::move(*model);
  if (!member("post_processor").is_null()) {
    auto p = post_processor_from_json(member("post_processor"));
    if (!p) return p.error();
    parts->post_processor = std::move(*p);
  }
  if (!member("decoder").is_null()) {
    if (auto st = check_decoder(member("decoder")); !st) return st.error();
  }
  // The normalizer is passed as a raw pointer and is null when the definition has none.
  auto added = AddedVocabulary::from_json(member("added_tokens"), *parts->model, parts->normalizer.get());
  if (!added) return added.error();
  parts->added = std::move(*added);
  auto truncation = truncation_from_json(member("truncation"));
  if (!truncation) return truncation.error();
  auto padding = padding_from_json(member("padding"));
  if (!padding) return padding.error();

  Tokenizer tokenizer;
  tokenizer.parts_ = std::move(parts);
  tokenizer.padding_ = *padding;
  tokenizer.truncation_ = *truncation;
  return tokenizer;
}

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& tokenizer_json) {
  auto bytes = read_file_bytes(tokenizer_json);
  if (!bytes) return Error{"cannot read " + tokenizer_json.string()};
  return from_json_text(*bytes);
}

// Without a post-processor nothing is added, so the whole maximum is left for text.
std::size_t Tokenizer::added_special_tokens() const {
  return parts_->post_processor ? parts_->post_processor->added_tokens() : 0;
}

// Checks the new settings against the special tokens and stores them only if both tests pass; on
// an error the old settings stay in force.
Status Tokenizer::set_truncation(const TruncationSettings& settings) {
  const std::size_t added = added_special_tokens();
  if (settings.max_length < added) {
    return Error{"tokenizer max length set to " + std::to_string(settings.max_length) + ", which is smaller than the " +
                 std::to_string(added) + " added special tokens"};
  }
  // The test above guarantees that this unsigned subtraction cannot wrap. For a maximum of 10 and
  // 2 special tokens, the effective length is 8.
  if (settings.max_length - added < settings.stride) {
    const std::size_t effective = settings.max_length - added;
    return Error{"tokenizer stride set to " + std::to_string(settings.stride) +
                 ", which is greater than or equal to its effective max length of " + std::to_string(effective) +
                 " (= " + std::to_string(settings.max_length) + " original max length - " + std::to_string(added) +
                 " added special tokens), "};
  }
  truncation_ = settings;
  return ok_status();
}

Result<Encoding> Tokenizer::encode(std::string_view text, bool add_special_tokens) const {
  if (!is_valid_utf8(text)) return Error{"text is not valid UTF-8"};
  const TokenizerParts& p = *parts_;
  TokenSequence seq;
  std::vector<NormalizedString> pieces;
  for (auto& split : p.added.extract_and_normalize(p.normalizer.get(), text)) {
    // An added token already has its id, so it skips the pre-tokenizer and the model.
    if (split.token_id) {
      seq.ids.push_back(*split.token_id);
      continue;
    }
    // Each stretch between added tokens is split on its own, so no word can reach across one.
    pieces.clear();
    pieces.push_back(std::move(split.normalized));
    if (p.pre_tokenizer) p.pre_tokenizer->pre_tokenize(pieces);
    // The model writes 32-bit ids, which are widened on insertion into the 64-bit sequence. The
    // buffer is cleared for each piece so that no id is added twice.
    std::vector<std::uint32_t> ids;
    for (const auto& piece : pieces) {
      ids.clear();
      if (auto st = p.model->tokenize(piece.text, ids); !st) return st.error();
      seq.ids.insert(seq.ids.end(), ids.begin(), ids.end());
    }
  }
  // Must come before truncation, which cuts ids and type ids together. All the text gets type 0;
  // the post-processor works on the sequence afterwards.
  seq.type_ids.assign(seq.ids.size(), 0);

  if (truncation_) {
    // A copy, because the room for special tokens is taken off for this call only.
    TruncationSettings t = *truncation_;
    const std::size_t added = added_special_tokens();
    // A maximum below the special-token count can only come from the file; like the reference
    // library, such a setting then cuts nothing.
    const bool fits = !(add_special_tokens && added > t.max_length);
    // Leaves room for the tokens added below: with a maximum of 8 and 2 special tokens, the text
    // is cut to 6. std::min keeps the unsigned value from wrapping below zero.
    if (add_special_tokens) t.max_length -= std::min(added, t.max_length);
    if (fits) {
      if (auto st = truncate_single(seq, t); !st) return st.error();
    }
  }
  // Runs after truncation, so special tokens are never cut off. It is also called when they are
  // turned off, with the flag passed on.
  if (p.post_processor) p.post_processor->process(seq, add_special_tokens);

  Encoding out;
  out.ids = std::move(seq.ids);
  out.type_ids = std::move(seq.type_ids);
  // Filled before padding, so that real tokens, special ones included, have 1 and the padding
  // added below has 0.
  out.attention_mask.assign(out.ids.size(), 1);
  if (padding_) {
    std::size_t target = padding_->fixed_length.value_or(out.ids.size());
    // Rounds up to the next multiple: 13 ids with a multiple of 8 give 13 + (8 - 5) = 16. The test
    // for > 0 avoids a division by zero.
    if (padding_->pad_to_multiple_of && *padding_->pad_to_multiple_of > 0 && target % *padding_->pad_to_multiple_of != 0) {
      target += *padding_->pad_to_multiple_of - target % *padding_->pad_to_multiple_of;
    }
    // Padding never shortens: if there are already more ids than the target, they are all kept.
    if (target > out.ids.size()) {
      const std::size_t n = target - out.ids.size();
      const bool left = padding_->direction == PaddingDirection::kLeft;
      // Used for all three vectors with the same count and side, which keeps their positions
      // aligned.
      auto pad = [&](std::vector<std::int64_t>& v, std::int64_t value) {
        v.insert(left ? v.begin() : v.end(), n, value);
      };
      pad(out.ids, padding_->pad_id);
      pad(out.type_ids, padding_->pad_type_id);
      pad(out.attention_mask, 0);
    }
  }
  return out;
}

}  // namespace qz::search
