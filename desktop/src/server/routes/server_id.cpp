/*
 * Maps a requested id to itself if listed, otherwise to the default, which is returned without
 * checking the list.
 */
#include "server/routes/server_id.h"

#include <algorithm>

namespace qz::server {

std::string resolve_server_id(const std::vector<std::string>& servers, std::optional<std::string_view> requested) {
  if (requested && std::find(servers.begin(), servers.end(), *requested) != servers.end()) return std::string(*requested);
  return kDefaultServerId;
}

}  // namespace qz::server
