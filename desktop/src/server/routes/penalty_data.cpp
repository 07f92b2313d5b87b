/*
 * Reads a game server's law files into one structure and keeps it in the application state, keyed
 * by server id. The loader looks in the cache first, reads the folder on a miss and publishes the
 * result as shared, constant data. A cached entry is returned without looking at the files again.
 */
#include "server/routes/penalty_data.h"

#include "common/json_text.h"
#include "state/app_state.h"
#include "server/http/responses.h"

namespace qz::server {

Result<PenaltyData> read_penalty_data(const std::filesystem::path& server_dir) {
  PenaltyData data;
  auto units = read_json_file_if_present(server_dir / "units.json");
  if (!units) return file_unavailable((server_dir / "units.json").string(), units.error());
  if (*units && (*units)->is_array()) {
    data.units.reserve((*units)->size());
    // Moves each unit out of the parsed array, which is not used afterwards.
    for (auto& unit : **units) data.units.push_back(std::move(unit));
  }
  data.unit_index.reserve(data.units.size());
  // The index holds positions in `units`, so that vector must not be reordered or shortened after
  // this loop.
  for (std::size_t i = 0; i < data.units.size(); ++i) {
    const Json& unit = data.units[i];
    std::string key;
    if (unit.is_object()) {
      const auto uid = unit.find("uid");
      if (uid != unit.end() && uid->is_string()) key = uid->get<std::string>();
    }
    data.unit_index.insert_or_assign(std::move(key), i);
  }
  auto codes = read_json_file_if_present(server_dir / "codes.json");
  if (!codes) return file_unavailable((server_dir / "codes.json").string(), codes.error());
  if (*codes) data.codes = std::move(**codes);
  // Pairs each target field with its file, as both record files load in the same way.
  for (auto [field, name] : {std::pair{&data.penalty, "penalty.json"}, std::pair{&data.dossier, "dossier.json"}}) {
    auto records = search::load_dossier(server_dir, name);
    if (!records) return file_unavailable((server_dir / name).string(), records.error());
    *field = std::move(*records);
  }
  return data;
}

Result<std::shared_ptr<const PenaltyData>> load_penalty_data(AppState& state, const std::string& id) {
  auto& cache = state.penalty_cache;
  {
    std::lock_guard guard(cache.lock);
    // Callers get shared ownership, so replacing the entry later does not invalidate data in use.
    if (const auto it = cache.by_server.find(id); it != cache.by_server.end()) return it->second;
  }
  auto read = read_penalty_data(state.law_data_dir / id);
  if (!read) return read.error();
  auto data = std::make_shared<const PenaltyData>(std::move(*read));
  std::lock_guard guard(cache.lock);
  cache.by_server.insert_or_assign(id, data);
  return data;
}

}  // namespace qz::server
