#pragma once
// The system's default handler for a URL's scheme.

#include <functional>
#include <string>

namespace qz::platform {

// Told once whether the handler accepted the URL.
using OpenDone = std::function<void(bool opened)>;

// Starts the desktop's default handler for the URL and returns without waiting for it. The
// handler accepted the URL when its launcher ends with success or still runs after five
// seconds (it has found the program). `done` runs on the thread of GLib's default main loop
// (the GTK main loop), or at once when nothing could be started. The URL travels as one
// argument, never through a shell.
void open_with_default_handler(const std::string& url, OpenDone done);

}  // namespace qz::platform
