#pragma once
// The system's default handler for a URL's scheme.

#include <string>

namespace qz::platform {

// Opens the URL with the desktop's default handler; true when the handler accepted it.
// The URL travels as one argument, never through a shell.
bool open_with_default_handler(const std::string& url);

}  // namespace qz::platform
