// Fuzzes the readers of the search files: the first byte chooses search.json, chunks.json or
// lemmas.tsv for the rest. chunks.json is also read by the reference reader: the program's reader
// may refuse more (a NUL byte after the value, integers beyond 64 bits), never less (a dim of -0
// aside), and what both read are the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "search/engine.h"
#include "search/lemma_table.h"
#include "search/search_meta.h"
#include "search/reference_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)qz::search::parse_meta_json(rest);
      break;
    case 1: {
      const auto ours = qz::search::parse_engine_json(rest);
      const auto theirs = qz::search::reference::parse_engine_json(rest);
      if (ours && !theirs && ours->dim != 0) std::abort();
      if (ours && theirs && !qz::search::reference::same_records(*ours, *theirs)) std::abort();
      break;
    }
    default:
      (void)qz::search::parse_lemma_table(rest);
      break;
  }
  return 0;
}
