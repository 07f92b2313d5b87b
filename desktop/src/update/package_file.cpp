/*
 * Creates a folder for a downloaded package and deletes it with its contents when the owner goes.
 */
#include "update/package_file.h"

#include "platform/unique_folder.h"

namespace qz::update {

Result<std::shared_ptr<const PackageFile>> PackageFile::create() {
  std::error_code ec;
  const auto temporary = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"package: " + ec.message()};
  auto folder = platform::make_unique_folder(temporary, "zumbrix5-update-");
  if (!folder) return Error{"package: " + folder.error().message};
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<const PackageFile>(new PackageFile(std::move(*folder)));
}

PackageFile::~PackageFile() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace qz::update
