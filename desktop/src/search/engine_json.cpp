// Reading chunks.json into records, by the file's typing rules. simdjson checks the whole text
// (UTF-8, escapes, numbers, structure, nesting); the file's rules on repeated members and on the
// types of the listed ones are checked here.
#include "search/engine.h"

#include <simdjson.h>

#include <algorithm>
#include <array>

namespace qz::search {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr std::size_t kMaxDepth = 127;  // the outer object is level 1
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

const Error kInvalid{"chunks.json is not valid JSON"};

// The members of an object whose names are listed, by the name's position in the list; false
// when a listed name is given twice. Unlisted members are passed over.
template <std::size_t N>
bool listed_members(simdjson::dom::object object, const std::array<std::string_view, N>& names,
                    std::array<std::optional<element>, N>& out) {
  for (const auto field : object) {
    const auto it = std::find(names.begin(), names.end(), field.key);
    if (it == names.end()) continue;
    auto& slot = out[static_cast<std::size_t>(it - names.begin())];
    if (slot) return false;
    slot = field.value;
  }
  return true;
}

bool read_string(element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s) != simdjson::SUCCESS) return false;
  out.assign(s);
  return true;
}

// An integer written without fraction or exponent that fits in 64 signed bits.
bool read_i64(element v, std::int64_t& out) {
  return v.type() == element_type::INT64 && v.get_int64().get(out) == simdjson::SUCCESS;
}

// The same that fits in 64 unsigned bits.
bool read_u64(element v, std::uint64_t& out) {
  std::int64_t signed_value = 0;
  if (read_i64(v, signed_value)) {
    if (signed_value < 0) return false;
    out = static_cast<std::uint64_t>(signed_value);
    return true;
  }
  return v.type() == element_type::UINT64 && v.get_uint64().get(out) == simdjson::SUCCESS;
}

// An array of strings, appended to out.
bool read_string_list(element v, std::vector<std::string>& out) {
  simdjson::dom::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return false;
  for (const element e : array) {
    if (!read_string(e, out.emplace_back())) return false;
  }
  return true;
}

// Absent and null give no value; any other type is an error.
template <typename T, typename Read>
bool read_optional(const std::optional<element>& v, std::optional<T>& out, Read read) {
  if (!v || v->is_null()) return true;
  T value{};
  if (!read(*v, value)) return false;
  out = std::move(value);
  return true;
}

// Positive integers are unsigned and negative ones signed, as the strict JSON layer reads them.
Json json_of(element v) {
  switch (v.type()) {
    case element_type::ARRAY: {
      Json array = Json::array();
      for (const element e : simdjson::dom::array(v)) array.push_back(json_of(e));
      return array;
    }
    case element_type::OBJECT: {
      Json object = Json::object();
      for (const auto field : simdjson::dom::object(v)) object[std::string(field.key)] = json_of(field.value);
      return object;
    }
    case element_type::INT64: {
      const std::int64_t i = v.get_int64().value_unsafe();
      return i >= 0 ? Json(static_cast<std::uint64_t>(i)) : Json(i);
    }
    case element_type::UINT64:
      return Json(v.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return Json(v.get_double().value_unsafe());
    case element_type::STRING:
      return Json(std::string(v.get_string().value_unsafe()));
    case element_type::BOOL:
      return Json(v.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

constexpr std::array<std::string_view, 3> kRecordNames = {"dim", "chunks", "rules"};
enum RecordField { kDim, kChunks, kRules };

constexpr std::array<std::string_view, 16> kChunkNames = {
    "text",   "article", "uid",      "chunk_id", "source",   "law",     "title",    "phrases",
    "stars",  "is_def",  "term",     "kind",     "fine_min", "fine_max", "currency", "jurisdiction"};
enum ChunkField {
  kText, kArticle, kUid, kChunkId, kSource, kLaw, kTitle, kPhrases,
  kStars, kIsDef, kTerm, kKind, kFineMin, kFineMax, kCurrency, kJurisdiction
};

constexpr std::array<std::string_view, 2> kRuleNames = {"item", "servers"};
enum RuleField { kItem, kServers };

// False for a value of the wrong type, a missing required member or a listed one given twice.
bool read_chunk(element v, Chunk& c) {
  std::array<std::optional<element>, kChunkNames.size()> f;
  if (!v.is_object() || !listed_members(simdjson::dom::object(v), kChunkNames, f)) return false;
  const auto required_string = [&](ChunkField field, std::string& out) {
    return f[field] && read_string(*f[field], out);
  };
  if (!required_string(kText, c.text) || !required_string(kArticle, c.article) || !required_string(kUid, c.uid) ||
      !required_string(kChunkId, c.chunk_id) || !required_string(kSource, c.source) ||
      !required_string(kLaw, c.law) || !required_string(kTitle, c.title)) {
    return false;
  }
  if (f[kPhrases] && !read_string_list(*f[kPhrases], c.phrases)) return false;
  if (!f[kStars] || !read_i64(*f[kStars], c.stars)) return false;
  if (!f[kIsDef] || f[kIsDef]->get_bool().get(c.is_def) != simdjson::SUCCESS) return false;
  return read_optional(f[kTerm], c.term, read_string) && read_optional(f[kKind], c.kind, read_string) &&
         read_optional(f[kFineMin], c.fine_min, read_i64) && read_optional(f[kFineMax], c.fine_max, read_i64) &&
         read_optional(f[kCurrency], c.currency, read_string) &&
         read_optional(f[kJurisdiction], c.jurisdiction, read_string);
}

bool read_rule(element v, RuleItem& rule) {
  std::array<std::optional<element>, kRuleNames.size()> f;
  if (!v.is_object() || !listed_members(simdjson::dom::object(v), kRuleNames, f) || !f[kItem]) return false;
  rule.item = json_of(*f[kItem]);
  std::vector<std::string> servers;
  if (!f[kServers] || f[kServers]->is_null()) return true;
  if (!read_string_list(*f[kServers], servers)) return false;
  rule.servers = std::move(servers);
  return true;
}

// A rules key given twice: the later record holds, and only it is read; a listed member given
// twice is an error in every record, replaced ones included.
Result<std::unordered_map<std::string, RuleItem>> read_rules(simdjson::dom::object object) {
  std::unordered_map<std::string_view, element> last;
  for (const auto field : object) {
    std::array<std::optional<element>, kRuleNames.size()> f;
    if (field.value.is_object() && !listed_members(simdjson::dom::object(field.value), kRuleNames, f)) return kInvalid;
    last.insert_or_assign(field.key, field.value);
  }
  std::unordered_map<std::string, RuleItem> table;
  for (const auto& [key, value] : last) {
    RuleItem rule;
    if (!read_rule(value, rule)) return Error{"rule"};
    table.emplace(key, std::move(rule));
  }
  return table;
}

}  // namespace

Result<EngineJson> parse_engine_json(std::string_view text) {
  // simdjson may skip a byte-order mark; the file must not have one.
  if (text.starts_with(kByteOrderMark)) return kInvalid;
  simdjson::dom::parser parser;
  element doc;
  if (parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS ||
      parser.parse(text.data(), text.size()).get(doc) != simdjson::SUCCESS) {
    return kInvalid;
  }
  if (!doc.is_object()) return Error{"chunks.json is not an object"};
  std::array<std::optional<element>, kRecordNames.size()> f;
  if (!listed_members(simdjson::dom::object(doc), kRecordNames, f)) return kInvalid;

  EngineJson out;
  if (!f[kDim] || !read_u64(*f[kDim], out.dim)) return Error{"dim"};
  simdjson::dom::array chunks;
  if (!f[kChunks] || f[kChunks]->get_array().get(chunks) != simdjson::SUCCESS) return Error{"chunks"};
  out.chunks.reserve(chunks.size());
  for (const element v : chunks) {
    if (!read_chunk(v, out.chunks.emplace_back())) return Error{"chunk"};
  }
  if (f[kRules] && !f[kRules]->is_null()) {
    if (!f[kRules]->is_object()) return Error{"rules"};
    auto rules = read_rules(simdjson::dom::object(*f[kRules]));
    if (!rules) return rules.error();
    out.rules = std::move(*rules);
  }
  return out;
}

}  // namespace qz::search
