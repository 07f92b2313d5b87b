/*
 * Turns chunks written in a test into an Engine by way of JSON text, so they pass through
 * parse_engine_json and build_engine, and chunks that do not parse give nothing.
 */
#include "engine_fixture.h"

namespace qz::search::testing {

// uid and chunk_id come from the article, so chunks of one article share them unless extra sets
// others.
Json chunk_json(const std::string& text, const std::string& article, const Json& extra) {
  Json c = {{"text", text},      {"article", article}, {"uid", "u-" + article}, {"chunk_id", "c-" + article},
            {"source", "УК"},    {"law", "Уголовный кодекс"}, {"title", "Статья " + article},
            {"stars", 0},        {"is_def", false}};
  // A null member in extra removes the default instead of storing null.
  c.merge_patch(extra);
  return c;
}

std::optional<Engine> engine_of(const SearchMeta& meta, const Json& chunks, std::uint64_t dim,
                                std::vector<float> vectors) {
  auto records = parse_engine_json(Json{{"dim", dim}, {"chunks", chunks}}.dump());
  if (!records) return std::nullopt;
  return build_engine(meta, std::move(*records), std::move(vectors));
}

}  // namespace qz::search::testing
