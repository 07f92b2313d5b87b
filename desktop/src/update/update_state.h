#pragma once
// The updater's record, shared by the update check and the update route: its state, the release
// found last, progress and the package.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/package_file.h"

namespace qz::update {

// A release as the update document names it, with its downloaded package once verified.
struct UpdatePackage {
  std::string version;
  std::string url;
  std::string signature;  // the minisign signature file's text
  std::shared_ptr<const PackageFile> file;
};

struct UpdateState {
  std::string state = "idle";  // "idle", "downloading" or "ready"
  std::string new_version;
  double progress = 0;
  std::optional<UpdatePackage> package;
};

struct LockedUpdateState {
  std::mutex lock;
  UpdateState value;
};

// The running version the updater compares against and the update route reports: the CMake
// project's version.
inline constexpr const char* kRunningVersion = QZ_VERSION_VALUE;

}  // namespace qz::update
