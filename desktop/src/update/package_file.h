#pragma once
// A downloaded update package on disk: one file in a private folder of its own under the system's
// temporary folder, removed with the last copy of its owner.

#include <filesystem>
#include <memory>

#include "common/result.h"

namespace qz::update {

class PackageFile {
 public:
  // A new, empty place for a package; the error is the system's message.
  static Result<std::shared_ptr<const PackageFile>> create();

  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PackageFile(std::filesystem::path folder) : folder_(std::move(folder)), path_(folder_ / "package") {}

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace qz::update
