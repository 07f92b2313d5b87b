#pragma once
// Protection of small secrets (the sign-in token) for the current user of this machine, one
// backend per platform: Windows uses the system's data protection in user scope; Linux seals the
// secret with a random per-user key kept in a file that only the user can read.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz::platform {

// Printable ASCII text from which only this user on this machine gets the secret back.
Result<std::string> protect_secret(std::string_view secret);

// The secret back from protect_secret's text; an error for any other text (also text that was
// protected for another user or with a key that is gone), of the kind unavailable when the key
// is there but cannot be read now.
Result<std::string> unprotect_secret(std::string_view protected_text);

}  // namespace qz::platform
