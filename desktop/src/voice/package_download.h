#pragma once
// Downloading one voice package file: its primary address, then the two mirrors, streamed to a
// temporary file in the destination folder, hashed as written and moved into place only when its
// digest is the pinned one.

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "voice/voice_settings.h"

namespace qz::voice {

class VoiceInput;

// The host part of an address: the text between its second and third "/".
std::string host_part(std::string_view url);

// The path of the complete file in `folder`. A file already there is kept when it has the pinned
// digest and downloaded again otherwise. Reports progress as `loading` statuses "<label>: N% из
// M МБ, один раз". The caller keeps other writers of the same file away (the item's lock). A stop
// cuts the transfer off and tries no further address.
Result<std::filesystem::path> download_file(VoiceInput& voice, const DownloadItem& item,
                                            const std::filesystem::path& folder, std::string_view label,
                                            const std::stop_token& stop);

}  // namespace qz::voice
