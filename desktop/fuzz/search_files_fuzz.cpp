// Fuzzes the readers of the search files: the first byte chooses search.json, chunks.json or
// lemmas.tsv for the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/engine.h"
#include "search/lemma_table.h"
#include "search/search_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)qz::search::parse_meta_json(rest);
      break;
    case 1:
      (void)qz::search::parse_engine_json(rest);
      break;
    default:
      (void)qz::search::parse_lemma_table(rest);
      break;
  }
  return 0;
}
