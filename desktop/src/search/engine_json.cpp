// Reading chunks.json into records, by the file's typing rules.
#include "search/engine.h"
#include "search/json_values.h"

#include <set>

namespace qz::search {
namespace {

bool required_string(const Json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  return it != obj.end() && read_string(*it, out);
}

// Absent and null give no value; any other type is an error.
bool optional_string(const Json& obj, const char* key, std::optional<std::string>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  std::string value;
  if (!read_string(*it, value)) return false;
  out = std::move(value);
  return true;
}

bool optional_i64(const Json& obj, const char* key, std::optional<std::int64_t>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  std::int64_t value = 0;
  if (!read_i64(*it, value)) return false;
  out = value;
  return true;
}

bool read_chunk(const Json& v, Chunk& c) {
  if (!v.is_object()) return false;
  if (!required_string(v, "text", c.text) || !required_string(v, "article", c.article) ||
      !required_string(v, "uid", c.uid) || !required_string(v, "chunk_id", c.chunk_id) ||
      !required_string(v, "source", c.source) || !required_string(v, "law", c.law) ||
      !required_string(v, "title", c.title)) {
    return false;
  }
  if (const auto it = v.find("phrases"); it != v.end() && !read_string_list(*it, c.phrases)) return false;
  const auto stars = v.find("stars");
  if (stars == v.end() || !read_i64(*stars, c.stars)) return false;
  const auto is_def = v.find("is_def");
  if (is_def == v.end() || !is_def->is_boolean()) return false;
  c.is_def = is_def->get<bool>();
  return optional_string(v, "term", c.term) && optional_string(v, "kind", c.kind) &&
         optional_i64(v, "fine_min", c.fine_min) && optional_i64(v, "fine_max", c.fine_max) &&
         optional_string(v, "currency", c.currency) && optional_string(v, "jurisdiction", c.jurisdiction);
}

bool read_rule(const Json& v, RuleItem& rule) {
  if (!v.is_object()) return false;
  const auto item = v.find("item");
  if (item == v.end()) return false;
  rule.item = *item;
  const auto servers = v.find("servers");
  if (servers == v.end() || servers->is_null()) return true;
  std::vector<std::string> list;
  if (!read_string_list(*servers, list)) return false;
  rule.servers = std::move(list);
  return true;
}

}  // namespace

Result<EngineJson> parse_engine_json(std::string_view text) {
  JsonReadRules rules;
  // A listed member given twice is an error in the record, in a chunk and in a rule; unlisted
  // members, the rules map and values may repeat theirs (the later one holds).
  rules.duplicate_is_error = [](const std::vector<std::string>& path, const std::string& name) {
    static const std::set<std::string> record = {"dim", "chunks", "rules"};
    static const std::set<std::string> chunk = {"text",     "article", "uid",    "chunk_id", "source",
                                                "law",      "title",   "phrases", "stars",   "is_def",
                                                "term",     "kind",    "fine_min", "fine_max", "currency",
                                                "jurisdiction"};
    static const std::set<std::string> rule = {"item", "servers"};
    if (path.empty()) return record.contains(name);
    if (path.size() != 2) return false;
    if (path[0] == "chunks") return chunk.contains(name);
    return path[0] == "rules" && rule.contains(name);
  };
  auto doc = parse_json_text(text, rules);
  if (!doc) return Error{"chunks.json is not valid JSON"};
  if (!doc->is_object()) return Error{"chunks.json is not an object"};
  EngineJson out;
  const auto dim = doc->find("dim");
  if (dim == doc->end() || !dim->is_number_unsigned()) return Error{"dim"};
  out.dim = dim->get<std::uint64_t>();
  const auto chunks = doc->find("chunks");
  if (chunks == doc->end() || !chunks->is_array()) return Error{"chunks"};
  out.chunks.reserve(chunks->size());
  for (const auto& v : *chunks) {
    Chunk c;
    if (!read_chunk(v, c)) return Error{"chunk"};
    out.chunks.push_back(std::move(c));
  }
  const auto rules_it = doc->find("rules");
  if (rules_it != doc->end() && !rules_it->is_null()) {
    if (!rules_it->is_object()) return Error{"rules"};
    std::unordered_map<std::string, RuleItem> table;
    for (const auto& [key, value] : rules_it->items()) {
      RuleItem rule;
      if (!read_rule(value, rule)) return Error{"rule"};
      table[key] = std::move(rule);
    }
    out.rules = std::move(table);
  }
  return out;
}

}  // namespace qz::search
