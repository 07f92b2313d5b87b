/*
 * Adds special tokens around a tokenized sequence and sets its type ids, as a JSON description
 * asks. Each processor changes the ids and type ids together, so the two lists must stay the same
 * length. It also reports how many special tokens it adds when they are requested, and that count
 * has to agree with what processing inserts. Sequences chain processors, each working on the
 * output of the one before.
 */
#include "search/tokenizer/post_processors.h"

#include <map>
#include <string>

#include "search/tokenizer/json_fields.h"

namespace qz::search {
namespace {

namespace jf = json_fields;

// [first] sequence [last], the type ids of the sequence kept (all 0 for one sequence).
class WrapProcessor final : public PostProcessor {
 public:
  WrapProcessor(std::int64_t first, std::int64_t last) : first_(first), last_(last) {}
  // Must match the two ids inserted in process.
  std::size_t added_tokens() const override { return 2; }
  void process(TokenSequence& seq, bool add_special_tokens) const override {
    // Without special tokens the sequence stays untouched, type ids included.
    if (!add_special_tokens) return;
    // With first 1 and last 2, ids 7, 8 become 1, 7, 8, 2. The type ids get a 0 at both ends to
    // stay aligned.
    seq.ids.insert(seq.ids.begin(), first_);
    seq.ids.push_back(last_);
    seq.type_ids.insert(seq.type_ids.begin(), 0);
    seq.type_ids.push_back(0);
  }

 private:
  std::int64_t first_, last_;
};

// Accepts a processor type that has no effect on the token ids, so that it can still stand in a
// sequence.
class NoOpProcessor final : public PostProcessor {
 public:
  std::size_t added_tokens() const override { return 0; }
  void process(TokenSequence&, bool) const override {}
};

// One step of a template: either the place of the input sequence, with `ids` empty, or a special
// token, which may stand for several ids. The type id goes to every token the step emits.
struct TemplatePiece {
  bool is_sequence;
  std::vector<std::int64_t> ids;  // special token ids
  std::int64_t type_id;
};

class TemplateProcessor final : public PostProcessor {
 public:
  explicit TemplateProcessor(std::vector<TemplatePiece> single) : single_(std::move(single)) {}
  std::size_t added_tokens() const override {
    std::size_t n = 0;
    // Counts ids, not pieces: a one-id token, the sequence and a two-id token give 3.
    for (const auto& p : single_) n += p.is_sequence ? 0 : p.ids.size();
    return n;
  }
  void process(TokenSequence& seq, bool add_special_tokens) const override {
    // Built apart because a template may name the sequence more than once, so the input must stay
    // intact until the end.
    TokenSequence out;
    for (const auto& p : single_) {
      if (p.is_sequence) {
        out.ids.insert(out.ids.end(), seq.ids.begin(), seq.ids.end());
        // The template's type id replaces those the sequence had, even when special tokens are
        // switched off.
        out.type_ids.insert(out.type_ids.end(), seq.ids.size(), p.type_id);
      } else if (add_special_tokens) {
        out.ids.insert(out.ids.end(), p.ids.begin(), p.ids.end());
        out.type_ids.insert(out.type_ids.end(), p.ids.size(), p.type_id);
      }
    }
    seq = std::move(out);
  }

 private:
  std::vector<TemplatePiece> single_;
};

class SequenceProcessor final : public PostProcessor {
 public:
  explicit SequenceProcessor(std::vector<PostProcessorPtr> parts) : parts_(std::move(parts)) {}
  std::size_t added_tokens() const override {
    std::size_t n = 0;
    // Every part adds its own tokens to the same sequence, so the counts add up: a no-op and a
    // wrapper give 0 + 2.
    for (const auto& p : parts_) n += p->added_tokens();
    return n;
  }
  void process(TokenSequence& seq, bool add_special_tokens) const override {
    for (const auto& p : parts_) p->process(seq, add_special_tokens);
  }

 private:
  std::vector<PostProcessorPtr> parts_;
};

// A ["token", id] pair.
Result<std::int64_t> token_pair_id(const Json& json, std::string_view where, const char* key) {
  auto it = json.find(key);
  // The tests run from the outside in, so elements are read only once the array is known to hold
  // two. The token text must be a string but is otherwise unused; the id alone counts.
  if (it == json.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_string() ||
      !(*it)[1].is_number_integer() || (*it)[1].get<std::int64_t>() < 0) {
    return Error{std::string(where) + ": member `" + key + "` must be [token, id]"};
  }
  return (*it)[1].get<std::int64_t>();
}

// A piece without a type id gets 0.
Result<std::int64_t> template_type_id(const Json& piece, std::string_view where) {
  auto v = jf::get_uint(piece, where, "type_id", 0);
  if (!v) return v.error();
  return static_cast<std::int64_t>(*v);
}

// Works in two passes: it first collects the ids of each special token by name, then resolves the
// pieces of `single` against them. The finished template holds ids only, so no names are looked up
// while processing.
Result<PostProcessorPtr> template_from_json(const Json& json) {
  constexpr std::string_view where = "TemplateProcessing";
  std::map<std::string, std::vector<std::int64_t>> specials;
  if (auto it = json.find("special_tokens"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return Error{"TemplateProcessing: member `special_tokens` must be an object"};
    for (auto s = it->begin(); s != it->end(); ++s) {
      const auto ids = s.value().find("ids");
      if (!s.value().is_object() || ids == s.value().end() || !ids->is_array()) {
        return Error{"TemplateProcessing: special token `" + s.key() + "` needs `ids`"};
      }
      std::vector<std::int64_t> list;
      for (const auto& id : *ids) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0) return Error{"TemplateProcessing: special token ids must be integers"};
        list.push_back(id.get<std::int64_t>());
      }
      // Pieces refer to a token by its `id` member; the object key serves as the name when that is
      // absent.
      auto name = jf::get_string(s.value(), where, "id", s.key());
      if (!name) return name.error();
      specials[*name] = std::move(list);
    }
  }
  auto single = json.find("single");
  if (single == json.end() || !single->is_array()) return Error{"TemplateProcessing: member `single` must be an array"};
  std::vector<TemplatePiece> pieces;
  // Unknown names are gathered rather than reported at once, so that one error can list them all.
  std::string missing;
  for (const auto& piece : *single) {
    // The single key tells the kind of piece, so an object with more or fewer members is
    // ambiguous.
    if (!piece.is_object() || piece.size() != 1) return Error{"TemplateProcessing: bad template piece"};
    const auto it = piece.begin();
    if (it.key() == "Sequence") {
      auto type_id = template_type_id(it.value(), where);
      if (!type_id) return type_id.error();
      pieces.push_back({true, {}, *type_id});
    } else if (it.key() == "SpecialToken") {
      auto name = jf::get_string(it.value(), where, "id");
      if (!name) return name.error();
      auto type_id = template_type_id(it.value(), where);
      if (!type_id) return type_id.error();
      auto found = specials.find(*name);
      if (found == specials.end()) {
        // Two unknown names give "[CLS], [SEP]". The piece is skipped, but the check after the
        // loop then refuses the whole template.
        missing += (missing.empty() ? "" : ", ") + *name;
        continue;
      }
      pieces.push_back({false, found->second, *type_id});
    } else {
      return Error{"TemplateProcessing: unknown template piece `" + it.key() + "`"};
    }
  }
  if (!missing.empty()) return Error{"Missing SpecialToken(s) with id(s) `" + missing + "`"};
  return PostProcessorPtr(std::make_shared<TemplateProcessor>(std::move(pieces)));
}

}  // namespace

Result<PostProcessorPtr> post_processor_from_json(const Json& json) {
  constexpr std::string_view where = "post_processor";
  auto type = jf::get_type(json, where);
  if (!type) return type.error();
  const std::string& t = *type;
  // Both types wrap the sequence in the same way, and the type name serves as the place named in
  // errors.
  if (t == "BertProcessing" || t == "RobertaProcessing") {
    auto sep = token_pair_id(json, t, "sep");
    auto cls = token_pair_id(json, t, "cls");
    if (!sep) return sep.error();
    if (!cls) return cls.error();
    // `cls` goes first and `sep` last. Both are plain integers, so the compiler would not notice a
    // swap.
    return PostProcessorPtr(std::make_shared<WrapProcessor>(*cls, *sep));
  }
  if (t == "TemplateProcessing") return template_from_json(json);
  if (t == "ByteLevel") return PostProcessorPtr(std::make_shared<NoOpProcessor>());
  if (t == "Sequence") {
    // Elements are read by this same function, so a sequence may contain further sequences.
    auto parts = jf::get_sequence(json, "post-processor", "processors", &post_processor_from_json);
    if (!parts) return parts.error();
    return PostProcessorPtr(std::make_shared<SequenceProcessor>(std::move(*parts)));
  }
  return Error{"unknown post-processor type `" + t + "`"};
}

}  // namespace qz::search
