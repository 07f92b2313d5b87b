#pragma once
// Semantic versions (2.0.0) as the updater orders them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::update {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers
};

std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0. Pre-release as the standard orders it; when all else is equal, build metadata
// breaks the tie (identifier by identifier, none first).
int compare_semver(const SemVer& a, const SemVer& b);

// True when `remote` parses and sorts after `running`.
bool is_newer_version(std::string_view remote, std::string_view running);

}  // namespace qz::update
