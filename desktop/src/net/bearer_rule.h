#pragma once
// When a call may carry the signed-in player's bearer token.

#include <string_view>

namespace qz::net {

// Only to an https URL or an http URL of a loopback host, and only a token without control
// characters. The call itself must not follow redirects.
bool may_send_bearer(std::string_view url, std::string_view token);

}  // namespace qz::net
