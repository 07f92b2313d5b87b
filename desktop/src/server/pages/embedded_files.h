#pragma once
// Files compiled into the program: the page folder as one table sorted by name (byte order),
// and the two frame texts served outside it (the bubble page and the host-bridge script).

#include <span>
#include <string_view>

namespace qz::server {

struct EmbeddedFile {
  std::string_view name;  // path inside the page folder, "/" between folders
  std::string_view bytes;
};

// The page folder, sorted by name; generated at build time.
std::span<const EmbeddedFile> embedded_page_files();
// The frame texts ("bubble.html", "qwebchannel.js"), sorted by name; generated at build time.
std::span<const EmbeddedFile> embedded_frame_files();

// The entry whose name equals `name` byte for byte, or null.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view name);

}  // namespace qz::server
