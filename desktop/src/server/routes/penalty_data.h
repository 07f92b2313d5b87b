#pragma once
// The law data of one game server that the local API reads itself, loaded once and cached.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "search/dossier.h"

namespace qz {
struct AppState;
}

namespace qz::server {

using JsonMembers = search::RecordMap;

struct PenaltyData {
  std::vector<Json> units;                              // units.json in file order
  Json codes = Json::object();                          // codes.json as read
  std::unordered_map<std::string, std::size_t> unit_index;  // uid to position; the last unit wins
  JsonMembers penalty;                                  // uid to penalty record
  JsonMembers dossier;                                  // "УК|17.6" style key to dossier record
};

// Reads the four files of a game server folder; a missing or broken file gives an empty field.
// A file that is there but cannot be read now fails the whole read (file_unavailable).
Result<PenaltyData> read_penalty_data(const std::filesystem::path& server_dir);

// The cached data of a resolved game-server id, loaded on first use; a failed read is not
// cached, so the next request reads again. Files are read outside the cache lock; when two
// first loads overlap, the later one stays cached.
Result<std::shared_ptr<const PenaltyData>> load_penalty_data(AppState& state, const std::string& id);

}  // namespace qz::server
