#pragma once
// The configuration compiled into the program: identity, version and the updater settings.

#include <chrono>
#include <cstdint>
#include <string>

namespace qz::context {

struct UpdaterConfig {
  std::string endpoint;  // the update document, HTTPS only
  std::string pubkey;    // minisign public key file, base64
  std::string ca_file;   // extra trust anchors for the endpoint; empty: the system's
  // The most bytes a download may bring, announced or not; a longer one is refused as it arrives.
  std::uint64_t download_limit = std::uint64_t{256} << 20;
  // A package download that brings less than a byte a second for this long fails; it has no
  // limit as a whole.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  UpdaterConfig updater;
  PackageInfo package;
};

// Built once at windowed start, with the built-in updater endpoint and key and the system's
// trust anchors, and handed to what reads it (the updater); the settings may replace them
// (QZ_UPDATE_URL, QZ_UPDATE_PUBKEY, QZ_UPDATE_CA).
ApplicationContext generated_context();

}  // namespace qz::context
