#pragma once
// Strict JSON reading with per-caller rules, and the one compact writer.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file_bytes.h"

namespace qz {

using Json = nlohmann::json;

enum class DuplicateKeys {
  kLastWins,  // a repeated member replaces the earlier one
  kInvalid,   // a repeated member makes the whole text invalid
};

struct JsonReadRules {
  DuplicateKeys duplicate_keys = DuplicateKeys::kLastWins;
  bool allow_bom = false;       // a leading UTF-8 byte-order mark is skipped
  unsigned max_depth = 127;     // the outermost array or object is level 1
  // When set, decides for each repeated member whether that is an error, from the member names
  // and array indices (as decimal text) that lead from the top to its object (empty for the top
  // level) and from its name; overrides duplicate_keys.
  std::function<bool(const std::vector<std::string>& path, const std::string& name)> duplicate_is_error;
  // When set, decides for each object member, from the same path and its name, whether it is
  // kept. A member not kept is read past without being built: its value counts for no depth
  // limit and no repeated-member rule, and any depth of it is read without recursion.
  std::function<bool(const std::vector<std::string>& path, const std::string& name)> keep_member;
};

// One JSON value surrounded only by spaces, tabs, carriage returns and line feeds;
// nothing when the text breaks a rule. Objects keep their members sorted by name.
std::optional<Json> parse_json_text(std::string_view text, const JsonReadRules& rules = {});

// Reads a whole file and parses it; nothing when it cannot be read or is not valid.
std::optional<Json> read_json_file_with(const std::filesystem::path& path, const JsonReadRules& rules);

// One strict JSON value from the file (repeated members: the later one holds; no byte-order
// mark; at most 127 levels); nothing when it cannot be read or parsed, without a message.
std::optional<Json> read_json_file(const std::filesystem::path& path);

// The same value from a file that may be missing: nothing when it is absent or does not parse;
// the unavailable error when it is there but cannot be read now (see read_file_if_present).
Result<std::optional<Json>> read_json_file_if_present(const std::filesystem::path& path);

// Compact text with members in ascending byte order of their names; invalid UTF-8 in strings
// is written as U+FFFD rather than failing.
std::string to_json_text(const Json& value);

}  // namespace qz
