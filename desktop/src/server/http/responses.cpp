/*
 * Builds the answers and errors that routes give back. A route either returns a finished response
 * or one of the small Error values, and error_response later turns the error's kind into a status
 * and its message into the JSON body. apply_answer_headers belongs at the end, because it
 * overwrites what a handler set.
 */
#include "server/http/responses.h"

#include "common/log_line.h"
#include "server/http/file_body.h"

namespace qz::server {

HttpResponse json_response(const Json& value, int status) {
  HttpResponse response;
  response.status = status;
  response.set_header("Content-Type", "application/json");
  response.body = to_json_text(value);
  return response;
}

HttpResponse json_error_response(int status, std::string_view message) {
  return json_response(Json{{"detail", std::string(message)}}, status);
}

Result<HttpResponse> json_file_response(const std::filesystem::path& path) {
  auto file = FileBody::open(path);
  // Only a missing file becomes 404; every other failure to open is logged with the path and
  // becomes 503, so a client can tell "not there" from "not now".
  if (!file) return file.error().kind == ErrorKind::not_found ? not_found() : file_unavailable(path.string(), file.error());
  HttpResponse response;
  response.set_header("Content-Type", "application/json");
  response.file = std::move(*file);
  return response;
}

namespace {

// Internal errors leave the switch and share the final 500 with any value outside the listed
// kinds.
int status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::bad_request:
      return 400;
    case ErrorKind::forbidden:
      return 403;
    case ErrorKind::unavailable:
      return 503;
    case ErrorKind::too_large:
      return 413;
    case ErrorKind::unsupported_media_type:
      return 415;
    case ErrorKind::internal:
      break;
  }
  return 500;
}

}  // namespace

HttpResponse error_response(const Error& error) { return json_error_response(status_of(error.kind), error.message); }

Error not_found() { return Error{"Not Found", ErrorKind::not_found}; }
Error bad_request(std::string field) { return Error{std::move(field), ErrorKind::bad_request}; }
Error unavailable(std::string message) { return Error{std::move(message), ErrorKind::unavailable}; }
Error forbidden(std::string message) { return Error{std::move(message), ErrorKind::forbidden}; }

Error file_unavailable(std::string_view what, const Error& error) {
  // The log line names the file, while the error passed on to the client holds only the system's
  // message.
  log_line("local server: " + std::string(what) + ": " + error.message);
  return unavailable(error.message);
}

HttpResponse redirect_response(int status, std::string location) {
  HttpResponse response;
  response.status = status;
  response.set_header("Location", std::move(location));
  return response;
}

void apply_answer_headers(HttpResponse& response) {
  response.set_header("cache-control", "no-store");
  response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
  response.set_header("X-Frame-Options", "DENY");
}

}  // namespace qz::server
