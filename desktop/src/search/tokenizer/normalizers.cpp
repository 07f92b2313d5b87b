/*
 * Builds text normalizers from JSON and applies them in place to a text that carries input
 * positions. Most steps rewrite character by character or through a builder, so each output byte
 * still points at the input it came from. The normalizers hold only settings fixed at
 * construction, and a sequence runs its parts in order, each on the result of the one before.
 * Parsing recurses for nested sequences and returns the first error it meets.
 */
#include "search/tokenizer/normalizers.h"

#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "search/tokenizer/byte_level.h"
#include "search/tokenizer/json_fields.h"
#include "search/tokenizer/precompiled_charsmap.h"
#include "search/tokenizer/regex_pattern.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

namespace jf = json_fields;

// Covers the ideograph blocks only. Kana and Hangul lie outside: U+3042 is below 0x3400 and so
// gives false.
bool is_chinese_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

enum class UnicodeForm { kNfc, kNfd, kNfkc, kNfkd };

// The instance belongs to ICU and must not be deleted. It is null when ICU can't supply the form.
const icu::Normalizer2* icu_normalizer(UnicodeForm form) {
  UErrorCode status = U_ZERO_ERROR;
  switch (form) {
    case UnicodeForm::kNfc: return icu::Normalizer2::getNFCInstance(status);
    case UnicodeForm::kNfd: return icu::Normalizer2::getNFDInstance(status);
    case UnicodeForm::kNfkc: return icu::Normalizer2::getNFKCInstance(status);
    case UnicodeForm::kNfkd: return icu::Normalizer2::getNFKDInstance(status);
  }
  return nullptr;
}

// Normalizes segment by segment (cut where the form has a boundary), so every output
// character keeps the input position of its segment.
void unicode_normalize(NormalizedString& s, UnicodeForm form) {
  const icu::Normalizer2* norm = icu_normalizer(form);
  // Without a normalizer the text is left as it is.
  if (norm == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  const auto whole = icu::UnicodeString::fromUTF8(s.text);
  // Text already in the form is kept whole, which also keeps its per-character positions. If the
  // check itself fails, the segments are normalized anyway.
  if (norm->isNormalized(whole, status) && U_SUCCESS(status)) return;
  NormalizedBuilder b(s);
  std::size_t seg_begin = 0;
  auto flush = [&](std::size_t seg_end) {
    if (seg_end == seg_begin) return;
    UErrorCode st = U_ZERO_ERROR;
    const auto piece = icu::UnicodeString::fromUTF8(icu::StringPiece(s.text.data() + seg_begin,
                                                                     static_cast<int32_t>(seg_end - seg_begin)));
    icu::UnicodeString out = norm->normalize(piece, st);
    std::string utf8;
    out.toUTF8String(utf8);
    // Characters of a segment may merge or reorder, so all its output gets the segment's first
    // position. Under NFC, "e" at 4 and a combining acute at 5 become "é" with both bytes at 4.
    b.append(utf8, s.origin[seg_begin]);
    seg_begin = seg_end;
  };
  for_each_char(s.text, [&](std::size_t pos, char32_t c, std::size_t) {
    // A combining mark that can join the character before it has no boundary and stays in the
    // segment. The position test avoids an empty segment at the start.
    if (pos > seg_begin && norm->hasBoundaryBefore(static_cast<UChar32>(c))) flush(pos);
  });
  // No later boundary closes the last segment, so it is flushed here, before s is replaced.
  flush(s.text.size());
  s = std::move(b).finish();
}

class UnicodeNormalizer final : public Normalizer {
 public:
  explicit UnicodeNormalizer(UnicodeForm form) : form_(form) {}
  void normalize(NormalizedString& s) const override { unicode_normalize(s, form_); }

 private:
  UnicodeForm form_;
};

// Keeps the characters for which `drop` is false, with their positions.
void filter_chars(NormalizedString& s, bool (*drop)(char32_t)) {
  map_chars(s, [drop](std::string& out, char32_t c) {
    if (!drop(c)) append_utf8(out, c);
  });
}

// Each character is lowered without its neighbours, so a capital sigma gets the same result at the
// end of a word as inside it.
void lowercase(NormalizedString& s) {
  map_chars(s, [](std::string& out, char32_t c) { append_lowercase(out, c); });
}

// Applies up to four steps in a fixed order: cleaning, spacing of ideographs, accent removal,
// lowercasing. Each works on the output of the one before, and each has its own switch.
class BertNormalizer final : public Normalizer {
 public:
  BertNormalizer(bool clean_text, bool handle_chinese_chars, bool strip_accents, bool lowercase)
      : clean_text_(clean_text), handle_chinese_(handle_chinese_chars), strip_accents_(strip_accents),
        lowercase_(lowercase) {}

  void normalize(NormalizedString& s) const override {
    if (clean_text_) {
      map_chars(s, [](std::string& out, char32_t c) {
        const bool bert_space = c == '\t' || c == '\n' || c == '\r' || is_unicode_white_space(c);
        // Tab, newline and carriage return are exempt, since they must become spaces rather than
        // vanish. Any other character in this class is dropped, even if it also counts as white
        // space.
        const bool control = c != '\t' && c != '\n' && c != '\r' && is_other_v8(c);
        if (c == 0 || c == 0xFFFD || control) return;
        append_utf8(out, bert_space ? U' ' : c);
      });
    }
    if (handle_chinese_) {
      map_chars(s, [](std::string& out, char32_t c) {
        if (is_chinese_char(c)) {
          // The spaces let a later split at white space make each ideograph a word of its own:
          // "中文" becomes " 中  文 ". They take the ideograph's position.
          out.push_back(' ');
          append_utf8(out, c);
          out.push_back(' ');
        } else {
          append_utf8(out, c);
        }
      });
    }
    if (strip_accents_) {
      // Decomposing must come first: "É" becomes "E" plus a mark, and only then can the mark be
      // dropped. Without it the single character would pass the filter whole.
      unicode_normalize(s, UnicodeForm::kNfd);
      filter_chars(s, is_nonspacing_mark_v8);
    }
    if (lowercase_) lowercase(s);
  }

 private:
  bool clean_text_, handle_chinese_, strip_accents_, lowercase_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedString& s) const override { lowercase(s); }
};

// Drops marks that are characters of their own. It doesn't decompose, so a precomposed "é" loses
// its accent only if a step such as NFD ran earlier.
class StripAccentsNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedString& s) const override { filter_chars(s, is_mark); }
};

class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  void normalize(NormalizedString& s) const override {
    // The text size stands for "no visible character yet". For "  ab " the scan ends with first 2
    // and last_end 4.
    std::size_t first = s.text.size(), last_end = 0;
    for_each_char(s.text, [&](std::size_t pos, char32_t c, std::size_t len) {
      if (is_unicode_white_space(c)) return;
      if (first == s.text.size()) first = pos;
      last_end = pos + len;
    });
    const std::size_t begin = left_ ? first : 0;
    const std::size_t end = right_ ? last_end : s.text.size();
    // Blank text is handled apart, because stripping both sides would give a range that begins at
    // the size and ends at 0. Empty text takes this path too.
    if (first == s.text.size() && (left_ || right_)) {
      s = NormalizedString{{}, {}, s.original_start};
      return;
    }
    if (begin == 0 && end == s.text.size()) return;
    // The slice would move the start to the first kept character. Restoring it keeps the stripped
    // white space within the piece's original text.
    const auto start = s.original_start;
    s = s.slice(begin, end);
    s.original_start = start;
  }

 private:
  bool left_, right_;
};

// Replaces each match with fixed text; the content is inserted literally, without group
// references.
class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(TextPattern pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void normalize(NormalizedString& s) const override {
    const auto spans = pattern_.find_all(s.text);
    if (spans.empty()) return;
    NormalizedBuilder b(s);
    std::size_t prev = 0;
    auto copy = [&](std::size_t from, std::size_t to) {
      // Goes byte by byte because each byte has its own position. The order is unchanged, so
      // characters come out whole.
      for (std::size_t i = from; i < to; ++i) b.append(std::string_view(s.text).substr(i, 1), s.origin[i]);
    };
    for (const auto& [begin, end] : spans) {
      copy(prev, begin);
      // A match may be empty and sit at the end of the text, where there is no byte to ask. It
      // then takes the last byte's position, or the piece's start if the text is empty.
      const std::size_t origin = begin < s.origin.size() ? s.origin[begin] : (s.origin.empty() ? s.original_start : s.origin.back());
      b.append(content_, origin);
      prev = end;
    }
    copy(prev, s.text.size());
    s = std::move(b).finish();
  }

 private:
  TextPattern pattern_;
  std::string content_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prepend) : prepend_(std::move(prepend)) {}
  void normalize(NormalizedString& s) const override {
    // Empty text gets no prefix, and it has no first position to give to one.
    if (s.text.empty()) return;
    s.text.insert(0, prepend_);
    // The prefix shares the first character's position. One entry per added byte keeps both
    // members the same length.
    s.origin.insert(s.origin.begin(), prepend_.size(), s.origin.front());
  }

 private:
  std::string prepend_;
};

class NmtNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedString& s) const override {
    map_chars(s, [](std::string& out, char32_t c) {
      // Removes these control characters outright. Tab, line feed, form feed and carriage return
      // are left out of the list because the next test turns them into spaces.
      if ((c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) || c == 0x7F || c == 0x8F || c == 0x9F) return;
      const bool space = c == 0x9 || c == 0xA || c == 0xC || c == 0xD || c == 0x1680 || (c >= 0x200B && c <= 0x200F) ||
                         c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF || c == 0xFFFD;
      // Characters on neither list pass unchanged. "a", U+200B, "b" becomes "a b", the space
      // keeping the position of U+200B.
      append_utf8(out, space ? U' ' : c);
    });
  }
};

class ByteLevelNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedString& s) const override { byte_level_encode(s); }
};

// The order of the parts matters: NFD followed by StripAccents turns "é" into "e", while the
// reverse order only decomposes it.
class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<NormalizerPtr> parts) : parts_(std::move(parts)) {}
  void normalize(NormalizedString& s) const override {
    for (const auto& p : parts_) p->normalize(s);
  }

 private:
  std::vector<NormalizerPtr> parts_;
};

}  // namespace

// Chooses the normalizer by the `type` member and checks its settings before building it.
Result<NormalizerPtr> normalizer_from_json(const Json& json) {
  constexpr std::string_view where = "normalizer";
  auto type = jf::get_type(json, where);
  if (!type) return type.error();
  const std::string& t = *type;
  if (t == "BertNormalizer") {
    auto clean = jf::get_bool(json, where, "clean_text", true);
    auto chinese = jf::get_bool(json, where, "handle_chinese_chars", true);
    auto accents = jf::get_optional_bool(json, where, "strip_accents");
    auto lower = jf::get_bool(json, where, "lowercase", true);
    if (!clean) return clean.error();
    if (!chinese) return chinese.error();
    if (!accents) return accents.error();
    if (!lower) return lower.error();
    // If `strip_accents` is absent or null it follows `lowercase`: with `lowercase` false and no
    // `strip_accents`, accents stay.
    return NormalizerPtr(std::make_shared<BertNormalizer>(*clean, *chinese, accents->value_or(*lower), *lower));
  }
  if (t == "Lowercase") return NormalizerPtr(std::make_shared<LowercaseNormalizer>());
  if (t == "NFC") return NormalizerPtr(std::make_shared<UnicodeNormalizer>(UnicodeForm::kNfc));
  if (t == "NFD") return NormalizerPtr(std::make_shared<UnicodeNormalizer>(UnicodeForm::kNfd));
  if (t == "NFKC") return NormalizerPtr(std::make_shared<UnicodeNormalizer>(UnicodeForm::kNfkc));
  if (t == "NFKD") return NormalizerPtr(std::make_shared<UnicodeNormalizer>(UnicodeForm::kNfkd));
  if (t == "StripAccents") return NormalizerPtr(std::make_shared<StripAccentsNormalizer>());
  if (t == "Nmt") return NormalizerPtr(std::make_shared<NmtNormalizer>());
  if (t == "ByteLevel") return NormalizerPtr(std::make_shared<ByteLevelNormalizer>());
  if (t == "Strip") {
    auto left = jf::get_bool(json, where, "strip_left", true);
    auto right = jf::get_bool(json, where, "strip_right", true);
    if (!left) return left.error();
    if (!right) return right.error();
    return NormalizerPtr(std::make_shared<StripNormalizer>(*left, *right));
  }
  if (t == "Replace") {
    // An absent pattern is passed on as null, which leaves the verdict to the pattern parser.
    auto pattern = TextPattern::from_json(json.value("pattern", Json()), "Replace normalizer");
    if (!pattern) return pattern.error();
    auto content = jf::get_string(json, where, "content");
    if (!content) return content.error();
    return NormalizerPtr(std::make_shared<ReplaceNormalizer>(std::move(*pattern), std::move(*content)));
  }
  if (t == "Prepend") {
    auto prepend = jf::get_string(json, where, "prepend");
    if (!prepend) return prepend.error();
    return NormalizerPtr(std::make_shared<PrependNormalizer>(std::move(*prepend)));
  }
  if (t == "Precompiled") {
    auto charsmap = jf::get_optional_string(json, where, "precompiled_charsmap");
    if (!charsmap) return charsmap.error();
    return precompiled_normalizer(charsmap->value_or(""));
  }
  if (t == "Sequence") {
    // Passes this very function as the reader of the elements, so sequences may nest.
    auto parts = jf::get_sequence(json, "normalizer", "normalizers", &normalizer_from_json);
    if (!parts) return parts.error();
    return NormalizerPtr(std::make_shared<SequenceNormalizer>(std::move(*parts)));
  }
  // Refusing the type stops a tokenizer from loading with a step silently left out.
  return Error{"unknown normalizer type `" + t + "`"};
}

}  // namespace qz::search
