/*
 * Answers page requests from files compiled into the program, plus one script built at run time
 * from a JSON file in the data folder. An asset request has its path percent-decoded, its
 * backslashes turned into slashes and the result looked up as a whole name in the page table, with
 * the media type taken from the extension. The two frame texts come from a separate table and
 * carry a fixed media type. The handlers keep no state of their own between requests.
 */
#include "server/pages/embedded_assets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/ascii.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "state/app_state.h"
#include "server/http/responses.h"
#include "server/pages/embedded_files.h"

namespace qz::server {
namespace {

// Common extensions, sorted by extension (lower case).
constexpr std::array<std::pair<std::string_view, std::string_view>, 48> kMediaTypes{{
    {"7z", "application/x-7z-compressed"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"cjs", "text/javascript"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"eot", "application/vnd.ms-fontobject"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"m4a", "audio/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"onnx", "application/octet-stream"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

// -1 marks a character that is not a hex digit, which decode_path_text tests by its sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded ("+" stays); nothing when an escape is broken or the result is not UTF-8.
std::optional<std::string> decode_path_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41"
    // goes on.
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hex_value(raw[i + 1]);
    const int lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. The bytes of a longer character arrive one escape
    // at a time, so UTF-8 is checked once the whole text is decoded.
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

HttpResponse text_response(std::string_view content_type, std::string body) {
  HttpResponse response;
  response.set_header("Content-Type", std::string(content_type));
  response.body = std::move(body);
  return response;
}

Result<HttpResponse> frame_file(std::string_view name, std::string_view content_type) {
  const EmbeddedFile* file = find_embedded_file(embedded_frame_files(), name);
  // The names are constants in this file's handlers, so a missing entry is reported as an error
  // and not as a 404.
  if (file == nullptr) return Error{"frame file missing: " + std::string(name)};
  return text_response(content_type, std::string(file->bytes));
}

}  // namespace

std::string_view content_type_for_path(std::string_view path) {
  // "img.old\Logo" is cut to "Logo", so a dot in a folder name is not taken for the start of an
  // extension.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const std::size_t dot = last.rfind('.');
  // These have no extension: "..", a name without a dot, a name ending in one such as "notes.",
  // and a name whose only dot comes first, such as ".env".
  if (last == ".." || dot == std::string_view::npos || dot + 1 == last.size() ||
      (dot == 0 && last.find('.', 1) == std::string_view::npos)) {
    return kOctetStream;
  }
  // The table's keys are lower case, so "PNG" must become "png" before the search.
  const std::string ext = ascii_lower(last.substr(dot + 1));
  const auto it = std::lower_bound(kMediaTypes.begin(), kMediaTypes.end(), ext,
                                   [](const auto& row, const std::string& key) { return row.first < key; });
  // lower_bound stops at the first key not less than ext: for "jpe" that is "jpeg", hence the test
  // for equality.
  if (it == kMediaTypes.end() || it->first != ext) return kOctetStream;
  return it->second;
}

Result<HttpResponse> serve_embedded_asset(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  // No "." or ".." is resolved here; a path is found only when it equals a table name byte for
  // byte.
  const EmbeddedFile* file = find_embedded_file(embedded_page_files(), key);
  if (file == nullptr) return not_found();
  return text_response(content_type_for_path(path), std::string(file->bytes));
}

Result<HttpResponse> handle_ui_asset(AppState&, const HttpRequest& request) {
  constexpr std::string_view prefix = "/ui/";
  // substr throws when the path is shorter than the prefix, so the route must pass only paths that
  // begin with "/ui/".
  const std::string_view rest = request.path().substr(prefix.size());
  const auto decoded = decode_path_text(rest);
  if (!decoded) {
    HttpResponse response = text_response("text/plain; charset=utf-8", "Invalid URL");
    response.status = 400;
    return response;
  }
  return serve_embedded_asset(*decoded);
}

Result<HttpResponse> handle_ui_index(AppState&, const HttpRequest&) { return serve_embedded_asset("index.html"); }

Result<HttpResponse> handle_servers_js(AppState& state, const HttpRequest&) {
  const auto path = state.law_data_dir / "servers.json";
  const auto value = read_json_file_if_present(path);
  if (!value) return file_unavailable(path.string(), value.error());
  // An absent file is no error: the empty optional becomes {}, and the page still gets a defined
  // window.SERVERS.
  return text_response("application/javascript", "window.SERVERS = " + to_json_text(value->value_or(Json::object())) + ";");
}

Result<HttpResponse> handle_bubble_page(AppState&, const HttpRequest&) {
  return frame_file("bubble.html", "text/html; charset=utf-8");
}

Result<HttpResponse> handle_qwebchannel_shim(AppState&, const HttpRequest&) {
  return frame_file("qwebchannel.js", "application/javascript");
}

}  // namespace qz::server
