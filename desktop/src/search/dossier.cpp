#include "search/dossier.h"

#include <algorithm>

#include "common/json_text.h"

namespace qz::search {

// Room reserved up front at most, so a huge object does not reserve before it is read.
constexpr std::size_t kMaxReservedRecords = 18724;

Result<RecordMap> load_dossier(const std::filesystem::path& directory, std::string_view file_name) {
  auto doc = read_json_file_if_present(directory / std::filesystem::path(std::string(file_name)));
  if (!doc) return doc.error();
  RecordMap records;
  if (!*doc || !(*doc)->is_object()) return records;
  records.reserve(std::min((*doc)->size(), kMaxReservedRecords));
  for (auto& [key, value] : (*doc)->items()) records.emplace(key, std::move(value));
  return records;
}

}  // namespace qz::search
