#include "server/http/responses.h"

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

HttpResponse json_file_response(const std::filesystem::path& path) {
  auto file = FileBody::open(path);
  if (!file) return json_error_response(404, "Not Found");
  HttpResponse response;
  response.set_header("Content-Type", "application/json");
  response.file = std::move(file);
  return response;
}

HttpResponse redirect_response(int status, std::string location) {
  HttpResponse response;
  response.status = status;
  response.set_header("Location", std::move(location));
  return response;
}

void apply_no_store(HttpResponse& response) { response.set_header("cache-control", "no-store"); }

}  // namespace qz::server
