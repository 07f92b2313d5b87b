/*
 * Header lookup and the views that split a request target or pick the form of a response body.
 * Reads return views into the strings of the record, so they last only as long as it stays alive
 * and unchanged.
 */
#include "server/http/http_types.h"

#include <algorithm>

#include "common/ascii.h"
#include "server/http/file_body.h"

namespace qz::server {
namespace {

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (header_name_equals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  return ascii_iequals(a, b);
}

std::string_view HttpRequest::path() const {
  const std::string_view t = target;
  // Without a "?" find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
  const std::string_view t = target;
  const size_t mark = t.find('?');
  return mark == std::string_view::npos ? std::string_view() : t.substr(mark + 1);
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const { return find_header(headers, name); }

void HttpResponse::set_header(std::string_view name, std::string value) {
  // Erasing first leaves a single header of that name, now last in the list.
  std::erase_if(headers, [&](const auto& h) { return header_name_equals(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

// The file wins over the texts, and shared_body over body.
std::uint64_t HttpResponse::body_size() const { return file ? file->size() : body_text().size(); }

std::string_view HttpResponse::body_text() const { return shared_body ? std::string_view(*shared_body) : body; }

std::optional<std::string_view> HttpResponse::header(std::string_view name) const { return find_header(headers, name); }

}  // namespace qz::server
