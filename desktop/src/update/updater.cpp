#include "update/updater.h"

#include <chrono>

#include "common/json_text.h"
#include "net/http_client.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace qz::update {
namespace {

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kTransferLimit = std::chrono::minutes(30);

Result<std::string> fetch(const context::UpdaterConfig& config, const std::string& url, const ChunkCallback* on_chunk,
                          const std::stop_token& stop) {
  auto client = net::HttpClient::create(kTransferLimit);
  if (!client) return client.error();
  net::OutgoingRequest request;
  request.url = url;
  request.https_only = true;
  request.connect_timeout = kConnectLimit;
  request.ca_file = config.ca_file;
  request.body_limit = config.download_limit;
  if (on_chunk != nullptr && *on_chunk) request.on_body_piece = *on_chunk;
  request.stop = stop;
  auto result = (*client)->send(request);
  if (result.error && result.error->kind == net::TransportFailure::kTooLarge) {
    return Error{"the answer is longer than " + std::to_string(config.download_limit) + " bytes"};
  }
  if (result.error) return Error{result.error->text};
  const int status = result.response->status;
  if (status < 200 || status > 299) return Error{"status " + std::to_string(status)};
  return std::move(result.response->body);
}

}  // namespace

Result<std::optional<UpdatePackage>> check_for_update(const context::UpdaterConfig& config,
                                                      const std::string& running, const std::stop_token& stop) {
  if (config.endpoint.rfind("https://", 0) != 0) return Error{"update endpoint is not https"};
  auto body = fetch(config, config.endpoint, nullptr, stop);
  if (!body) return body.error();
  const auto doc = parse_json_text(*body, JsonReadRules{});
  if (!doc || !doc->is_object()) return Error{"update document: not a JSON object"};
  const auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return Error{"update document: no version"};
  std::string text = version->get<std::string>();
  if (!text.empty() && text[0] == 'v') text.erase(0, 1);
  if (!parse_semver(text)) return Error{"update document: version is not a semantic version"};
  if (!is_newer_version(text, running)) return std::optional<UpdatePackage>();
  const auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return Error{"update document: no platforms"};
  const auto entry = platforms->find(kPlatformKey);
  if (entry == platforms->end() || !entry->is_object()) return Error{"update document: no entry for this platform"};
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return Error{"update document: entry without url or signature"};
  }
  UpdatePackage release;
  release.version = text;
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  return std::optional<UpdatePackage>(std::move(release));
}

Status verify_package(const context::UpdaterConfig& config, const std::string& bytes, const std::string& signature) {
  const auto key = parse_minisign_public_key(config.pubkey);
  if (!key) return key.error();
  const auto verified = verify_minisign(bytes, signature, *key);
  if (!verified) return verified.error();
  return ok_status();
}

Result<std::string> download_update(const context::UpdaterConfig& config, const UpdatePackage& release,
                                    const ChunkCallback& on_chunk, const std::stop_token& stop) {
  if (release.url.rfind("https://", 0) != 0) return Error{"package address is not https"};
  auto bytes = fetch(config, release.url, &on_chunk, stop);
  if (!bytes) return bytes.error();
  if (auto verified = verify_package(config, *bytes, release.signature); !verified) return verified.error();
  return bytes;
}

}  // namespace qz::update
