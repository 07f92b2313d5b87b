#pragma once
// When a sign-in token may go out as "Authorization: Bearer": one rule for every outgoing call
// that carries it. The calls themselves follow no redirect, so the token only ever reaches the
// URL checked here.

#include <string_view>

namespace qz::net {

// True when `url` is https, or http to a loopback host (localhost, 127.0.0.0/8, [::1]), and the
// token holds no control character (which would end the header early).
bool may_send_bearer(std::string_view url, std::string_view token);

}  // namespace qz::net
