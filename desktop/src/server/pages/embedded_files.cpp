/*
 * Finds a compiled-in file by binary search, which works only while the table stays sorted by name
 * in byte order.
 */
#include "server/pages/embedded_files.h"

#include <algorithm>

namespace qz::server {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view name) {
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const EmbeddedFile& file, std::string_view key) { return file.name < key; });
  // The search may stop at a greater name.
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace qz::server
