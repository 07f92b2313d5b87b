/*
 * Finds an engine by key in a shared map, loading it from disk on a miss and then evicting entries
 * unrelated to the new key. A hit takes only map_lock. A miss holds load_lock through the load and
 * map_lock just briefly, so cached engines stay reachable while another one loads.
 */
#include "search/engine_registry.h"

#include "search/engine.h"
#include "search/search_meta.h"

namespace qz::search {

std::shared_ptr<const Engine> cached_engine(EngineRegistry& registry, std::string_view key) {
  std::lock_guard map_guard(registry.map_lock);
  const auto it = registry.engines.find(std::string(key));
  return it == registry.engines.end() ? nullptr : it->second;
}

EngineLookup get_engine(EngineRegistry& registry, std::string_view key) {
  return get_engine(registry, key, registry.search_config->meta());
}

EngineLookup get_engine(EngineRegistry& registry, std::string_view key_view, const SearchMeta* meta,
                        TaskRunner* runner) {
  const std::string key(key_view);
  if (auto engine = cached_engine(registry, key)) return engine;

  std::lock_guard load_guard(registry.load_lock);
  // Another thread may have loaded this key while this one waited for load_lock.
  if (auto engine = cached_engine(registry, key)) return engine;
  if (meta == nullptr) return EngineLookup(nullptr);

  auto loaded = load_engine(*meta, registry.law_data_dir / "engines" / key, runner);
  if (!loaded) {
    // Neither outcome is stored, so the next call tries the load again.
    if (loaded.error().kind == ErrorKind::unavailable) return loaded.error();
    return EngineLookup(nullptr);
  }
  auto engine = std::make_shared<const Engine>(std::move(*loaded));

  std::lock_guard map_guard(registry.map_lock);
  const auto& projects = meta->meta.projects;
  const auto alias = projects.find(key);
  // A rules engine also keeps the game servers whose project it serves, so that loading a
  // server's rules after the server itself keeps both.
  auto projects_onto_key = [&](const std::string& cached_key) {
    const auto it = projects.find(cached_key);
    return it != projects.end() && it->second == key;
  };
  // Erasing drops only the map's reference; callers holding the engine keep it alive. With
  // projects mapping "a" to "b", loading "a" keeps a cached "b".
  for (auto it = registry.engines.begin(); it != registry.engines.end();) {
    const bool keep = it->first == key || (alias != projects.end() && it->first == alias->second) ||
                      it->first.starts_with("rules_") || projects_onto_key(it->first);
    it = keep ? std::next(it) : registry.engines.erase(it);
  }
  registry.engines[key] = engine;
  return std::shared_ptr<const Engine>(engine);
}

}  // namespace qz::search
