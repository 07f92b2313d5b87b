// Fuzzes the strict JSON layer with each rule set the program uses: the default, repeated
// members refused, a byte-order mark allowed, and members read past by name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qz::JsonReadRules skipping;
  skipping.keep_member = [](const std::vector<std::string>& path, const std::string& name) {
    return path.size() > 1 || name.size() < 3;
  };
  skipping.duplicate_is_error = [](const std::vector<std::string>& path, const std::string& name) {
    return path.empty() && !name.empty() && name[0] == 'a';
  };
  const qz::JsonReadRules rule_sets[] = {
      {}, {.duplicate_keys = qz::DuplicateKeys::kInvalid}, {.allow_bom = true}, skipping};
  for (const auto& rules : rule_sets) {
    if (const auto value = qz::parse_json_text(text, rules)) (void)qz::to_json_text(*value);
  }
  return 0;
}
