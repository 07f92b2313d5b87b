#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// First 32 lowercase hexadecimal digits of SHA-256 over "zumbrix5|" and the machine id.
std::string device_id_from_machine_id(std::string_view machine_id);

// The installation id kept in `file`: its text with Unicode white space trimmed; when it cannot
// be read, a new id (nanoseconds since 1970 in hexadecimal) that is written there if possible.
std::string installation_id(const std::filesystem::path& file);

// The device id: from the machine id when there is one, else from "install:" and the
// installation id kept in `install_id_file`.
std::string device_id(const std::optional<std::string>& machine_id, const std::filesystem::path& install_id_file);

}  // namespace qz
