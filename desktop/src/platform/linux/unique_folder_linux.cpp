/*
 * Makes a new folder, open to the user alone, under an existing parent.
 */
#include "platform/unique_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>

#include "common/utf8.h"

namespace qz::platform {

Result<std::filesystem::path> make_unique_folder(const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp writes its own characters over the six X in this string, which then holds the final
  // path.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error{os_error_text(errno)};
  return std::filesystem::path(pattern);
}

}  // namespace qz::platform
