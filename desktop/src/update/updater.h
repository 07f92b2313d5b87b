#pragma once
// Talking to the update endpoint: the release document, the package download and its check.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "common/result.h"
#include "context/app_context.h"
#include "update/update_state.h"

namespace qz::update {

// The platform entry of the release document.
inline constexpr const char* kPlatformKey = "linux-x86_64";

// The release the document offers when it is newer than `running`; nothing when none is.
// Every transfer here is cut off when `stop` is asked.
Result<std::optional<UpdatePackage>> check_for_update(const context::UpdaterConfig& config,
                                                      const std::string& running, const std::stop_token& stop = {});

// Called for every piece received: its length and the announced total, when there is one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// Downloads the package to a file of its own as it arrives and checks its signature with the
// configured key; the file on success. A download that stalls fails after the idle limit.
Result<std::shared_ptr<const PackageFile>> download_update(const context::UpdaterConfig& config,
                                                           const UpdatePackage& release, const ChunkCallback& on_chunk,
                                                           const std::stop_token& stop = {});

// Checks a package file against the release's signature with the configured key.
Status verify_package(const context::UpdaterConfig& config, const std::filesystem::path& package,
                      const std::string& signature);

}  // namespace qz::update
