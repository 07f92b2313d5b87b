/*
 * Fills in both addresses and leaves the time-out at its member default.
 */
#include "net/remote_endpoints.h"

namespace qz::net {

RemoteEndpoints built_in_endpoints() {
  return RemoteEndpoints{.servers_api_base = QZ_SERVERS_API_BASE_VALUE, .wiki_base = QZ_WIKI_BASE_VALUE};
}

}  // namespace qz::net
