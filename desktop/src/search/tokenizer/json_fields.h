/*
 * Reads members of a JSON object into typed results, so that a loader can pass the first error on
 * to its caller. Missing and null are treated alike: a reader gives its fallback, an empty
 * optional or an error, depending on its kind. A value of the wrong type is an error even where a
 * fallback exists. The component helpers build on this by reading a type name or a list of parts.
 */
#pragma once
// Typed reads of tokenizer.json members, each failing with a message that names the member.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::search::json_fields {

inline Error field_error(std::string_view where, std::string_view key, std::string_view want) {
  return Error{std::string(where) + ": member `" + std::string(key) + "` must be " + std::string(want)};
}

// A member that is missing or null gives the fallback.
inline Result<bool> get_bool(const Json& obj, std::string_view where, const char* key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return field_error(where, key, "a boolean");
  return it->get<bool>();
}

inline Result<std::optional<bool>> get_optional_bool(const Json& obj, std::string_view where, const char* key) {
  auto it = obj.find(key);
  // The empty optional lets the caller tell an unset member from an explicit false.
  if (it == obj.end() || it->is_null()) return std::optional<bool>{};
  if (!it->is_boolean()) return field_error(where, key, "a boolean or null");
  return std::optional<bool>{it->get<bool>()};
}

inline Result<std::string> get_string(const Json& obj, std::string_view where, const char* key,
                                      std::optional<std::string> fallback = std::nullopt) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    // Without a fallback the member is required, and its absence gives the same error as a wrong
    // type.
    if (fallback) return *fallback;
    return field_error(where, key, "a string");
  }
  if (!it->is_string()) return field_error(where, key, "a string");
  return it->get<std::string>();
}

inline Result<std::optional<std::string>> get_optional_string(const Json& obj, std::string_view where, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return field_error(where, key, "a string or null");
  return std::optional<std::string>{it->get<std::string>()};
}

inline Result<std::uint64_t> get_uint(const Json& obj, std::string_view where, const char* key,
                                      std::optional<std::uint64_t> fallback = std::nullopt) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (fallback) return *fallback;
    return field_error(where, key, "a non-negative integer");
  }
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Covers integers stored as signed. Negative numbers fail, and so do floating ones such as 3.0,
  // even when whole.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return field_error(where, key, "a non-negative integer");
}

inline Result<std::optional<std::uint64_t>> get_optional_uint(const Json& obj, std::string_view where, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::uint64_t>{};
  // Absence is settled above, so an error here can only mean a value of the wrong kind.
  auto v = get_uint(obj, where, key);
  if (!v) return v.error();
  return std::optional<std::uint64_t>{*v};
}

// The component's "type" member, or an error.
inline Result<std::string> get_type(const Json& obj, std::string_view where) {
  // Checked first so that a non-object is reported as such and not as a missing type.
  if (!obj.is_object()) return Error{std::string(where) + " must be an object"};
  return get_string(obj, where, "type");
}

// The parts of a "Sequence" component (`what` names it in errors): each element of its array
// member `key`, read by `read`; the first failing part's error.
template <class T>
Result<std::vector<T>> get_sequence(const Json& obj, std::string_view what, const char* key,
                                    Result<T> (*read)(const Json&)) {
  auto it = obj.find(key);
  // Unlike the optional readers, this one refuses a missing or null member; an empty array is
  // accepted and gives no parts.
  if (it == obj.end() || !it->is_array()) {
    return Error{"Sequence " + std::string(what) + ": member `" + key + "` must be an array"};
  }
  std::vector<T> parts;
  for (const auto& part : *it) {
    auto p = read(part);
    // Stops at the first failure and drops the parts already read, so the caller gets the whole
    // list or none of it.
    if (!p) return p.error();
    parts.push_back(std::move(*p));
  }
  return parts;
}

// Reads a single code point string (a "char" member).
Result<char32_t> get_char(const Json& obj, std::string_view where, const char* key, char32_t fallback);

}  // namespace qz::search::json_fields
