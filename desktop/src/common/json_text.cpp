#include "common/json_text.h"

#include <vector>

namespace qz {
namespace {

// Builds the value itself so that depth and repeated members follow the caller's rules.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(const JsonReadRules& rules) : rules_(rules) {}

  std::optional<Json> take() { return failed_ ? std::nullopt : std::optional<Json>(std::move(root_)); }

  bool null() override { return skipping() || put(Json(nullptr)); }
  bool boolean(bool v) override { return skipping() || put(Json(v)); }
  bool number_integer(number_integer_t v) override { return skipping() || put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return skipping() || put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return skipping() || put(Json(v)); }
  bool string(string_t& v) override { return skipping() || put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail(); }

  bool start_object(std::size_t) override { return enter_skipped() || open(Json::object()); }
  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (rules_.keep_member && !rules_.keep_member(path(), name)) {
      skip_value_ = true;
      return true;
    }
    Json& object = *stack_.back();
    if (object.contains(name) && duplicate_is_error(name)) return fail();
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override { return leave_skipped() || close(); }
  bool start_array(std::size_t) override { return enter_skipped() || open(Json::array()); }
  bool end_array() override { return leave_skipped() || close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  std::vector<std::string> path() const { return std::vector<std::string>(labels_.begin() + 1, labels_.end()); }

  bool duplicate_is_error(const std::string& name) const {
    if (!rules_.duplicate_is_error) return rules_.duplicate_keys == DuplicateKeys::kInvalid;
    return rules_.duplicate_is_error(path(), name);
  }

  // A scalar inside, or as, a member that is not kept: consumed.
  bool skipping() {
    if (skip_depth_ > 0) return true;
    if (!skip_value_) return false;
    skip_value_ = false;
    return true;
  }
  // An array or object inside, or as, a member that is not kept: only its depth is counted.
  bool enter_skipped() {
    if (skip_depth_ == 0 && !skip_value_) return false;
    skip_value_ = false;
    ++skip_depth_;
    return true;
  }
  bool leave_skipped() {
    if (skip_depth_ == 0) return false;
    --skip_depth_;
    return true;
  }

  std::string label_in(const Json& parent) const {
    return parent.is_array() ? std::to_string(parent.size()) : pending_key_;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() + 1 > rules_.max_depth) return fail();
    labels_.push_back(stack_.empty() ? std::string() : label_in(*stack_.back()));
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    labels_.pop_back();
    return true;
  }

  const JsonReadRules& rules_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::string> labels_;  // where each open container sits in its parent
  std::string pending_key_;
  bool skip_value_ = false;     // the next value belongs to a member that is not kept
  std::size_t skip_depth_ = 0;  // open arrays and objects of the value being read past
  bool failed_ = false;
};

}  // namespace

std::optional<Json> parse_json_text(std::string_view text, const JsonReadRules& rules) {
  // The library's lexer takes a NUL for the end of the input, and no JSON text holds one: a
  // string holds U+0000 only escaped.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string_view bom = "\xEF\xBB\xBF";
  if (rules.allow_bom && text.starts_with(bom)) text.remove_prefix(bom.size());
  // The library skips a mark silently; only callers that allow one get that, and only one.
  if (text.starts_with(bom)) return std::nullopt;
  StrictBuilder builder(rules);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed) return std::nullopt;
  return builder.take();
}

std::optional<Json> read_json_file_with(const std::filesystem::path& path, const JsonReadRules& rules) {
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_json_text(*bytes, rules);
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
  return read_json_file_with(path, JsonReadRules{});
}

Result<std::optional<Json>> read_json_file_if_present(const std::filesystem::path& path) {
  const auto bytes = read_file_if_present(path);
  if (!bytes) return bytes.error();
  if (!*bytes) return std::optional<Json>();
  return parse_json_text(**bytes);
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qz
