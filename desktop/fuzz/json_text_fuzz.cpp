// Fuzzes the strict JSON layer with each rule set the program uses: the default, repeated
// members refused, a byte-order mark allowed, and members read past by name. A text taken is
// one whole value: nothing may follow it, and what it reads as reads back the same. Allowing a
// byte-order mark skips one mark and changes nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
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
    const auto value = qz::parse_json_text(text, rules);
    if (!value) continue;
    for (const std::string_view tail : {std::string_view(",", 1), std::string_view("\0", 1), std::string_view("\0""1", 2)}) {
      if (qz::parse_json_text(std::string(text) + std::string(tail), rules)) __builtin_trap();
    }
    const std::string written = qz::to_json_text(*value);
    const auto again = qz::parse_json_text(written, {.max_depth = 1000});
    if (!again || qz::to_json_text(*again) != written) __builtin_trap();
  }
  const std::string_view bom = "\xEF\xBB\xBF";
  const bool taken_with_mark = qz::parse_json_text(text, {.allow_bom = true}).has_value();
  if (taken_with_mark != qz::parse_json_text(text.starts_with(bom) ? text.substr(bom.size()) : text).has_value()) {
    __builtin_trap();
  }
  return 0;
}
