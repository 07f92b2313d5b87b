#pragma once
// What the three windows are built with.

#include <string>

#include "host/host.h"

namespace qz::host {

// `base`: the local server's address, "http://127.0.0.1:<port>".
WindowSpec main_window_spec(const std::string& base);
WindowSpec bubble_window_spec(const std::string& base);
// `url`: the memo page's address.
WindowSpec memo_window_spec(const std::string& url);

}  // namespace qz::host
