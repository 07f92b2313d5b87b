/*
 * Cuts pieces of normalized text into words, with the splitter chosen by the `type` member of a
 * JSON object. The base class's pre_tokenize runs split on each piece and collects the output in
 * order. Most splitters turn a character test or a pattern into spans and leave the cutting to
 * split_by. A sequence instead overrides pre_tokenize, so that each of its parts works on the
 * pieces left by the part before. Each piece carries an origin entry per text byte, so code that
 * inserts text must insert matching origin entries.
 */
#include "search/tokenizer/pre_tokenizers.h"

#include <string>

#include "search/tokenizer/byte_level.h"
#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/regex_pattern.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {

// Collects into a second vector because one piece can become several or none, which would disturb
// the loop if done in place. The old pieces are replaced only after all of them have been split.
void PreTokenizer::pre_tokenize(std::vector<NormalizedString>& pieces) const {
  std::vector<NormalizedString> out;
  out.reserve(pieces.size());
  for (const auto& piece : pieces) split(piece, out);
  pieces = std::move(out);
}

namespace {

namespace jf = json_fields;

// Takes the pieces by value so that their strings can be moved out. Empty pieces stop here, so the
// splitters can pass on whatever split_by returns.
void append_pieces(std::vector<NormalizedString>& out, std::vector<NormalizedString> pieces) {
  for (auto& p : pieces) {
    if (!p.empty()) out.push_back(std::move(p));
  }
}

// All four ASCII ranges count in full, including characters such as `$`, `+` and `^`, which
// Unicode classes as symbols. Beyond those ranges is_punctuation_v8 decides.
bool is_bert_punctuation(char32_t c) {
  const bool ascii_punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                           (c >= 0x7B && c <= 0x7E);
  return ascii_punct || is_punctuation_v8(c);
}

// Works in two passes: white space separates words and is removed, then each punctuation character
// in a word becomes a piece of its own. "Hi, you" gives "Hi," and "you", then "Hi", "," and "you".
class BertPreTokenizer final : public PreTokenizer {
 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    for (const auto& word : split_by(piece, char_matches(piece.text, is_unicode_white_space), SplitBehavior::kRemoved)) {
      append_pieces(out, split_by(word, char_matches(word.text, is_bert_punctuation), SplitBehavior::kIsolated));
    }
  }
};

// Runs of word characters and runs of other non-space characters; spaces are dropped.
class WhitespacePreTokenizer final : public PreTokenizer {
 protected:
  // Tracks the kind of the current run and emits a slice when the kind changes. For "ab, c" the
  // comma at byte 2 closes "ab", the space at 3 closes ",", and "c" is closed after the loop.
  // Starting with kSpace means nothing is emitted before the first visible character.
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    enum Kind { kSpace, kWord, kOther };
    std::size_t run_begin = 0;
    Kind run = kSpace;
    for_each_char(piece.text, [&](std::size_t pos, char32_t c, std::size_t) {
      // The word test comes first, so a character that passed both tests would count as a word
      // character.
      const Kind kind = is_word_char(c) ? kWord : is_unicode_white_space(c) ? kSpace : kOther;
      if (kind == run) return;
      if (run != kSpace && pos > run_begin) out.push_back(piece.slice(run_begin, pos));
      run = kind;
      run_begin = pos;
    });
    // The callback emits a run only when another kind follows, so the last run has to be closed
    // here. Trailing space leaves run at kSpace and adds nothing.
    if (run != kSpace && piece.text.size() > run_begin) out.push_back(piece.slice(run_begin, piece.text.size()));
  }
};

// Serves the WhitespaceSplit, Punctuation and Digits types, which differ only in the character
// test and in what happens to the matched characters. The test is a plain function pointer, so it
// cannot carry state; a configurable delimiter needs the class below.
class CharSplitPreTokenizer final : public PreTokenizer {
 public:
  CharSplitPreTokenizer(bool (*pred)(char32_t), SplitBehavior behavior) : pred_(pred), behavior_(behavior) {}

 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    append_pieces(out, split_by(piece, char_matches(piece.text, pred_), behavior_));
  }

 private:
  bool (*pred_)(char32_t);
  SplitBehavior behavior_;
};

class DelimiterPreTokenizer final : public PreTokenizer {
 public:
  explicit DelimiterPreTokenizer(char32_t delimiter) : delimiter_(delimiter) {}

 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    // A local copy lets the lambda capture the value itself and not `this`.
    const char32_t d = delimiter_;
    append_pieces(out, split_by(piece, char_matches(piece.text, [d](char32_t c) { return c == d; }), SplitBehavior::kRemoved));
  }

 private:
  char32_t delimiter_;
};

// kFirst adds the marker only to a piece that starts at offset 0 of the original text, so later
// pieces, such as those after an added token, go without it.
enum class PrependScheme { kAlways, kFirst, kNever };

// Turns spaces into a visible marker and cuts before each marker, so that a word keeps the sign
// that a space came before it. With marker `_` and kAlways, "a b" becomes "_a_b" and then "_a" and
// "_b".
class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  MetaspacePreTokenizer(char32_t replacement, PrependScheme scheme, bool split)
      : replacement_(utf8_of(replacement)), scheme_(scheme), split_(split) {}

 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    NormalizedBuilder b(piece);
    // Going byte by byte is sound in UTF-8, since the byte of a space never occurs inside a
    // multi-byte character. Each copied byte keeps its own origin, and the marker takes that of
    // the space it replaces.
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      if (piece.text[i] == ' ') b.append(replacement_, piece.origin[i]);
      else b.append(std::string_view(piece.text).substr(i, 1), piece.origin[i]);
    }
    NormalizedString s = std::move(b).finish();
    // Tested after the replacement, so a piece that began with a space already has its marker and
    // does not get a second one: " a" becomes "_a", not "__a".
    const bool starts_with_replacement = s.text.starts_with(replacement_);
    const bool prepend = !starts_with_replacement &&
                         (scheme_ == PrependScheme::kAlways || (scheme_ == PrependScheme::kFirst && s.original_start == 0));
    // The test for empty text also guards origin.front(), which needs at least one entry.
    if (prepend && !s.text.empty()) {
      s.text.insert(0, replacement_);
      s.origin.insert(s.origin.begin(), replacement_.size(), s.origin.front());
    }
    // Without splitting, the whole piece goes out as one, with the markers left inside it.
    if (!split_) {
      if (!s.empty()) out.push_back(std::move(s));
      return;
    }
    append_pieces(out, split_by(s, literal_matches(s.text, replacement_), SplitBehavior::kMergedWithNext));
  }

 private:
  std::string replacement_;
  PrependScheme scheme_;
  bool split_;
};

class SplitPreTokenizer final : public PreTokenizer {
 public:
  SplitPreTokenizer(TextPattern pattern, SplitBehavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}

 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    // find_all reports only the matches, so cover_matches combines them with the text length into
    // the span list that split_by works on. invert_ is passed along for split_by to apply.
    append_pieces(out, split_by(piece, cover_matches(piece.text.size(), pattern_.find_all(piece.text)), behavior_, invert_));
  }

 private:
  TextPattern pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

// Optionally adds a leading space, splits by the pattern, then rewrites each word with
// byte_level_encode. The encoding must come last, because the pattern has to see the real letters,
// digits and spaces.
class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  ByteLevelPreTokenizer(bool add_prefix_space, std::optional<TextPattern> pattern)
      : add_prefix_space_(add_prefix_space), pattern_(std::move(pattern)) {}

 protected:
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    NormalizedString s = piece;
    // Applies to each incoming piece, not just to the first of the text. Only a real space counts
    // as already present; a piece that starts with a tab still gets one. Empty text is left alone,
    // as it has no front origin to copy.
    if (add_prefix_space_ && !s.text.starts_with(' ') && !s.text.empty()) {
      s.text.insert(0, " ");
      // The added space is one byte, so one origin entry, copied from the first byte, keeps both
      // lengths equal.
      s.origin.insert(s.origin.begin(), s.origin.front());
    }
    std::vector<NormalizedString> words;
    // With no pattern the whole piece is treated as a single word.
    if (pattern_) {
      words = split_by(s, cover_matches(s.text.size(), pattern_->find_all(s.text)), SplitBehavior::kIsolated);
    } else if (!s.empty()) {
      words.push_back(std::move(s));
    }
    for (auto& w : words) {
      byte_level_encode(w);
      if (!w.empty()) out.push_back(std::move(w));
    }
  }

 private:
  bool add_prefix_space_;
  std::optional<TextPattern> pattern_;
};

// Chains splitters: each part rewrites the same vector, so the order of parts_ matters. With no
// parts the pieces stay as they are.
class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(std::vector<PreTokenizerPtr> parts) : parts_(std::move(parts)) {}
  void pre_tokenize(std::vector<NormalizedString>& pieces) const override {
    for (const auto& p : parts_) p->pre_tokenize(pieces);
  }

 protected:
  // The base class requires split, so it wraps the one piece in a vector and runs the same chain.
  void split(const NormalizedString& piece, std::vector<NormalizedString>& out) const override {
    std::vector<NormalizedString> pieces{piece};
    pre_tokenize(pieces);
    for (auto& p : pieces) out.push_back(std::move(p));
  }

 private:
  std::vector<PreTokenizerPtr> parts_;
};

// The result has two layers: an error if the member cannot be read, then an empty optional if
// there is none. Only the second case yields the fallback; an unknown name is an error.
Result<SplitBehavior> behavior_from_json(const Json& json, std::string_view where, SplitBehavior fallback) {
  auto name = jf::get_optional_string(json, where, "behavior");
  if (!name) return name.error();
  if (!*name) return fallback;
  const std::string& n = **name;
  if (n == "Removed") return SplitBehavior::kRemoved;
  if (n == "Isolated") return SplitBehavior::kIsolated;
  if (n == "MergedWithPrevious") return SplitBehavior::kMergedWithPrevious;
  if (n == "MergedWithNext") return SplitBehavior::kMergedWithNext;
  if (n == "Contiguous") return SplitBehavior::kContiguous;
  return Error{std::string(where) + ": unknown split behavior `" + n + "`"};
}

// Alternatives are tried in order, so contractions such as `'ll` win over the punctuation branch.
// `\s+(?!\S)` gives back the last space before a word, which then joins that word: "a", two spaces
// and "b" split into "a", " " and " b". The final `\s+` catches what is left, such as a single tab
// before a letter.
constexpr const char* kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace

// Compares the type name with each known splitter and reads that splitter's options, so a bad
// option or an unknown type fails at load time and not during encoding.
Result<PreTokenizerPtr> pre_tokenizer_from_json(const Json& json) {
  constexpr std::string_view where = "pre_tokenizer";
  auto type = jf::get_type(json, where);
  if (!type) return type.error();
  const std::string& t = *type;
  if (t == "BertPreTokenizer") return PreTokenizerPtr(std::make_shared<BertPreTokenizer>());
  if (t == "Whitespace") return PreTokenizerPtr(std::make_shared<WhitespacePreTokenizer>());
  if (t == "WhitespaceSplit") {
    return PreTokenizerPtr(std::make_shared<CharSplitPreTokenizer>(is_unicode_white_space, SplitBehavior::kRemoved));
  }
  if (t == "Punctuation") {
    auto behavior = behavior_from_json(json, where, SplitBehavior::kIsolated);
    if (!behavior) return behavior.error();
    return PreTokenizerPtr(std::make_shared<CharSplitPreTokenizer>(is_bert_punctuation, *behavior));
  }
  if (t == "Digits") {
    // For "a12", individual digits give "a", "1", "2"; otherwise the run stays whole as "a", "12".
    auto individual = jf::get_bool(json, where, "individual_digits", false);
    if (!individual) return individual.error();
    return PreTokenizerPtr(std::make_shared<CharSplitPreTokenizer>(
        is_unicode_numeric, *individual ? SplitBehavior::kIsolated : SplitBehavior::kContiguous));
  }
  if (t == "CharDelimiterSplit") {
    auto delimiter = jf::get_char(json, where, "delimiter", 0);
    if (!delimiter) return delimiter.error();
    // The delimiter is required, so an absent member is refused here and the fallback of 0 passed
    // above is never used as a delimiter for it.
    if (json.find("delimiter") == json.end()) return Error{"CharDelimiterSplit: member `delimiter` is missing"};
    return PreTokenizerPtr(std::make_shared<DelimiterPreTokenizer>(*delimiter));
  }
  if (t == "Metaspace") {
    auto replacement = jf::get_char(json, where, "replacement", U'\u2581');
    if (!replacement) return replacement.error();
    auto scheme_name = jf::get_optional_string(json, where, "prepend_scheme");
    if (!scheme_name) return scheme_name.error();
    PrependScheme scheme = PrependScheme::kAlways;
    if (*scheme_name) {
      if (**scheme_name == "always") scheme = PrependScheme::kAlways;
      else if (**scheme_name == "first") scheme = PrependScheme::kFirst;
      else if (**scheme_name == "never") scheme = PrependScheme::kNever;
      else return Error{"Metaspace: unknown prepend_scheme `" + **scheme_name + "`"};
    } else {
      // add_prefix_space is read only when prepend_scheme is absent, so prepend_scheme wins if
      // both are given. Here false maps to kNever, and true or no member to kAlways.
      auto add_prefix = jf::get_bool(json, where, "add_prefix_space", true);
      if (!add_prefix) return add_prefix.error();
      scheme = *add_prefix ? PrependScheme::kAlways : PrependScheme::kNever;
    }
    auto split = jf::get_bool(json, where, "split", true);
    if (!split) return split.error();
    return PreTokenizerPtr(std::make_shared<MetaspacePreTokenizer>(*replacement, scheme, *split));
  }
  if (t == "Split") {
    // A missing pattern is passed on as JSON null, which from_json rejects with its usual pattern
    // error.
    auto pattern = TextPattern::from_json(json.value("pattern", Json()), "Split pre-tokenizer");
    if (!pattern) return pattern.error();
    auto behavior = behavior_from_json(json, where, SplitBehavior::kIsolated);
    if (!behavior) return behavior.error();
    // Unlike Punctuation, this type has no default behavior: an absent member is an error even
    // though the call above would supply kIsolated.
    if (json.find("behavior") == json.end()) return Error{"Split pre-tokenizer: member `behavior` is missing"};
    auto invert = jf::get_bool(json, where, "invert", false);
    if (!invert) return invert.error();
    return PreTokenizerPtr(std::make_shared<SplitPreTokenizer>(std::move(*pattern), *behavior, *invert));
  }
  if (t == "ByteLevel") {
    auto add_prefix = jf::get_bool(json, where, "add_prefix_space", true);
    auto use_regex = jf::get_bool(json, where, "use_regex", true);
    if (!add_prefix) return add_prefix.error();
    if (!use_regex) return use_regex.error();
    // Stays empty when use_regex is false, which turns off splitting in ByteLevelPreTokenizer.
    // Otherwise the pattern is compiled once here and reused for each piece.
    std::optional<TextPattern> pattern;
    if (*use_regex) {
      auto compiled = TextPattern::regex(kByteLevelPattern);
      if (!compiled) return compiled.error();
      pattern = std::move(*compiled);
    }
    return PreTokenizerPtr(std::make_shared<ByteLevelPreTokenizer>(*add_prefix, std::move(pattern)));
  }
  if (t == "Sequence") {
    // Passes this function as the parser of the elements, so sequences may be nested.
    auto parts = jf::get_sequence(json, "pre-tokenizer", "pretokenizers", &pre_tokenizer_from_json);
    if (!parts) return parts.error();
    return PreTokenizerPtr(std::make_shared<SequencePreTokenizer>(std::move(*parts)));
  }
  return Error{"unknown pre-tokenizer type `" + t + "`"};
}

}  // namespace qz::search
