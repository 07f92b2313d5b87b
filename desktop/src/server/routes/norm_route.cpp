/*
 * Looks up one norm in a server's loaded units and answers it as a small JSON object. The search
 * goes from exact to loose: the uid itself, the units below that uid, the same reference, then the
 * units whose reference continues it. The two loose stages gather pointers to the matching units
 * and merge them into a new norm. References are compared with white space removed and in lower
 * case, so spacing and case in the request do not matter.
 */
#include "server/routes/norm_route.h"

#include "common/unicode_text.h"
#include "server/http/responses.h"
#include "server/routes/penalty_data.h"
#include "server/routes/route_query.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

// The member's text, or the empty text when it is missing or not text.
std::string_view text_member(const Json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// Copies the member whatever its type, so the reply keeps a value that is not text as it is.
Json member_or_null(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? Json(nullptr) : *it;
}

// Without the marker, find gives npos and the whole text is returned.
std::string_view cut_before(std::string_view text, std::string_view marker) {
  return text.substr(0, text.find(marker));
}

}  // namespace

// Members other than `ref` and `text`, such as uid and title, come from the first part alone. A
// part without text still adds its separator.
std::optional<Json> merge_norm_parts(const std::vector<const Json*>& parts, std::string_view reference) {
  if (parts.empty()) return std::nullopt;
  Json norm = parts.front()->is_object() ? *parts.front() : Json::object();
  norm["ref"] = std::string(trim_unicode_white_space(reference));
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += text_member(*parts[i], "text");
  }
  norm["text"] = std::move(text);
  return norm;
}

// `normalised` must already have gone through squeeze_lower, as the units' references do here. For
// "ук17.6" the unit "УК 17.6 ч.1" matches, while "УК 17.61" and "УК 17.6.1" are other articles and
// are passed over.
std::vector<const Json*> collect_refs(const std::vector<Json>& units, std::string_view normalised) {
  std::vector<const Json*> found;
  for (const auto& unit : units) {
    const std::string ref = squeeze_lower(text_member(unit, "ref"));
    if (!ref.starts_with(normalised)) continue;
    // The next byte decides: "." and digits are ASCII, so no multi-byte character is split.
    if (ref.size() > normalised.size()) {
      const char next = ref[normalised.size()];
      if (next == '.' || (next >= '0' && next <= '9')) continue;
    }
    // The pointers lead into `units`, so they hold only while that vector is alive and unchanged.
    found.push_back(&unit);
  }
  return found;
}

// The first stage with a result wins, so `ref` matters only when the uid stages find nothing.
std::optional<Json> find_norm(const PenaltyData& data, std::optional<std::string_view> uid,
                              std::optional<std::string_view> ref) {
  if (uid) {
    if (const auto it = data.unit_index.find(std::string(*uid)); it != data.unit_index.end()) {
      return data.units[it->second];
    }
  }
  if (uid && !uid->empty()) {
    // The slash keeps the match to real children: uid "a" gathers "a/1" but not "ab/1".
    const std::string prefix = std::string(*uid) + "/";
    std::vector<const Json*> parts;
    for (const auto& unit : data.units) {
      if (text_member(unit, "uid").starts_with(prefix)) parts.push_back(&unit);
    }
    if (!parts.empty()) {
      // Takes the shared reference from the first part by cutting off its part and point: "УК 17.6
      // ч.1 п.2" becomes "УК 17.6".
      const auto base = cut_before(cut_before(text_member(*parts.front(), "ref"), " ч."), " п.");
      return merge_norm_parts(parts, base);
    }
  }
  if (ref && !ref->empty()) {
    const std::string wanted = squeeze_lower(*ref);
    for (const auto& unit : data.units) {
      if (squeeze_lower(text_member(unit, "ref")) == wanted) return unit;
    }
    // The merged norm carries the reference as the request spelled it, only trimmed. With no
    // matching units the merge gives nothing and the search ends without a norm.
    if (auto merged = merge_norm_parts(collect_refs(data.units, wanted), *ref)) return merged;
  }
  return std::nullopt;
}

// The law's name is looked up by the first word of the reference, "УК" for "УК 17.6". If `codes`
// lacks that word, the name is the norm's text up to the first " | ". If the word is there with a
// value that is not text, the name stays empty.
Json norm_reply(const Json& norm, const Json& codes) {
  const std::string_view ref = text_member(norm, "ref");
  const std::string abbreviation(cut_before(ref, " "));
  std::string law;
  const auto code = codes.is_object() ? codes.find(abbreviation) : codes.end();
  if (codes.is_object() && code != codes.end()) {
    if (code->is_string()) law = code->get<std::string>();
  } else {
    law = cut_before(text_member(norm, "text"), " | ");
  }
  return Json{{"law", std::move(law)},
              {"ref", member_or_null(norm, "ref")},
              {"text", member_or_null(norm, "text")},
              {"title", member_or_null(norm, "title")},
              {"uid", member_or_null(norm, "uid")}};
}

Result<HttpResponse> handle_norm(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto loaded = load_penalty_data(state, query_server_id(state, query));
  if (!loaded) return loaded.error();
  // `loaded` shares ownership of the data, so this reference stays valid even if the cache
  // replaces its entry meanwhile.
  const PenaltyData& data = **loaded;
  const auto norm = find_norm(data, query_value(query, "uid"), query_value(query, "ref"));
  if (!norm) return not_found();
  return json_response(norm_reply(*norm, data.codes));
}

}  // namespace qz::server
