#pragma once
// When a sign-in token may go out as "Authorization: Bearer": one rule for every outgoing call
// that carries it. The client applies it to the URL as it sends it and follows no redirect with
// a token, so the token only ever reaches the URL checked here.

#include <string_view>

#include "net/library_url.h"

namespace qz::net {

// True when `url` is https, or http to a loopback host written in its one usual spelling
// (localhost, 127.0.0.0/8 as four decimal numbers without leading zeros, [::1]), its authority
// holds nothing but host and port, and the token holds no control character (which
// would end the header early).
bool may_send_bearer(const LibraryUrl& url, std::string_view token);

}  // namespace qz::net
