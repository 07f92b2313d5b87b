#pragma once
// Which addresses the windows may load, and where every other link goes.

#include <cstdint>
#include <string_view>

#include "host/external_links.h"

namespace qz::host {

// True: the window loads the URL. False: refused; an outside http(s) address is then opened
// with `links`.
bool navigation_filter(std::uint16_t port, std::string_view url, const ExternalLinks& links);

}  // namespace qz::host
