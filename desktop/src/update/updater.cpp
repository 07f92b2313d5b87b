#include "update/updater.h"

#include <charconv>
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "common/ascii.h"
#include "common/json_text.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace qz::update {
namespace {

struct Transfer {
  std::string body;
  std::optional<std::uint64_t> total;
  std::uint64_t limit = 0;
  bool over_limit = false;
  const ChunkCallback* on_chunk = nullptr;
  const std::stop_token* stop = nullptr;
};

std::optional<std::uint64_t> read_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) t->total.reset();  // a new response (after a redirect)
  constexpr std::string_view kName = "content-length:";
  if (line.size() > kName.size()) {
    if (ascii_iequals(line.substr(0, kName.size()), kName)) t->total = read_length(line.substr(kName.size()));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Never more than announced, and never more than the limit: a longer answer ends the transfer.
  const std::uint64_t most = std::min(t->total.value_or(t->limit), t->limit);
  if (t->body.size() + size * count > most) {
    t->over_limit = true;
    return 0;
  }
  t->body.append(data, size * count);
  if (t->on_chunk != nullptr && *t->on_chunk) (*t->on_chunk)(size * count, t->total);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  return t->stop->stop_requested() ? 1 : 0;  // non-zero cuts the transfer off
}

Result<std::string> fetch(const context::UpdaterConfig& config, const std::string& url, const ChunkCallback* on_chunk,
                          const std::stop_token& stop) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{"http client unavailable"};
  Transfer transfer;
  transfer.on_chunk = on_chunk;
  transfer.limit = config.download_limit;
  transfer.stop = &stop;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 1800L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(config.download_limit));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  if (transfer.over_limit) return Error{"the answer is longer than " + std::to_string(config.download_limit) + " bytes"};
  if (code != CURLE_OK) return Error{curl_easy_strerror(code)};
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return Error{"status " + std::to_string(status)};
  return std::move(transfer.body);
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
