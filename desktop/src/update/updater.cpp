/*
 * Fetches the release document, decides whether it offers something newer, and downloads and
 * verifies the package. The check returns a release without a file; the download takes that
 * release, streams its bytes to disk and hands back the file once the signature holds. Both
 * transfers build their requests in one place, so the https rule, the size limit and the stop
 * apply to each. Failures travel back as error values with a short text.
 */
#include "update/updater.h"

#include <chrono>
#include <utility>

#include "common/json_text.h"
#include "net/http_client.h"
#include "platform/output_file.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace qz::update {
namespace {

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kDocumentLimit = std::chrono::minutes(30);
// Read and write for the owner, nothing for others.
constexpr auto kPackageMode = static_cast<std::filesystem::perms>(0600);

net::OutgoingRequest request_for(const context::UpdaterConfig& config, const std::string& url,
                                 const std::stop_token& stop) {
  net::OutgoingRequest request;
  request.url = url;
  request.https_only = true;
  request.connect_timeout = kConnectLimit;
  request.ca_file = config.ca_file;
  request.body_limit = config.download_limit;
  request.stop = stop;
  return request;
}

// A status outside 200 to 299 is reported ahead of a transfer error: the package sink breaks off
// on such a status, and the status says more than the broken transfer. An error with a good
// status, such as a body cut short, is still a failure.
Status answer_failure(const net::HttpResult& result) {
  const int status = result.response ? result.response->status : 0;
  if (result.response && (status < 200 || status > 299)) return Error{"status " + std::to_string(status)};
  if (result.error) return Error{result.error->text};
  return ok_status();
}

Result<std::string> fetch_document(const context::UpdaterConfig& config, const std::stop_token& stop) {
  auto client = net::HttpClient::create(kDocumentLimit);
  if (!client) return client.error();
  auto result = (*client)->send(request_for(config, config.endpoint, stop));
  if (auto failed = answer_failure(result); !failed) return failed.error();
  return std::move(result.response->body);
}

// The package's bytes go to its file as they arrive.
Status fetch_package(const context::UpdaterConfig& config, const std::string& url, const PackageFile& package,
                     const ChunkCallback& on_chunk, const std::stop_token& stop) {
  auto client = net::HttpClient::create(std::chrono::milliseconds::zero());
  if (!client) return client.error();
  auto file = platform::OutputFile::create(package.path(), platform::CreateMode::new_only, kPackageMode);
  if (!file) return Error{"package: " + file.error().message};
  std::optional<std::string> write_failure;
  net::OutgoingRequest request = request_for(config, url, stop);
  // The idle limit applies to the package alone; the document is bounded by its client's limit
  // instead.
  request.idle_timeout = config.idle_limit;
  request.body_sink = [&](const net::IncomingResponse& head, std::string_view piece, std::optional<std::uint64_t> total) {
    // Keeps the body of an error page out of the package file; returning false ends the transfer.
    if (head.status < 200 || head.status > 299) return false;
    if (auto written = file->write(piece); !written) {
      write_failure = written.error().message;
      return false;
    }
    if (on_chunk) on_chunk(piece.size(), total);
    return true;
  };
  const auto result = (*client)->send(request);
  // Looked at first, because the sink stopped the transfer itself and the result would hide the
  // disk error behind a transfer error.
  if (write_failure) return Error{"package: " + *write_failure};
  if (auto failed = answer_failure(result); !failed) return failed;
  // The file must be finished before the caller verifies it, since the signature check reads it
  // back by path.
  if (auto done = file->finish(); !done) return Error{"package: " + done.error().message};
  return ok_status();
}

}  // namespace

Result<std::optional<UpdatePackage>> check_for_update(const context::UpdaterConfig& config,
                                                      const std::string& running, const std::stop_token& stop) {
  if (config.endpoint.rfind("https://", 0) != 0) return Error{"update endpoint is not https"};
  auto body = fetch_document(config, stop);
  if (!body) return body.error();
  const auto doc = parse_json_text(*body, JsonReadRules{});
  if (!doc || !doc->is_object()) return Error{"update document: not a JSON object"};
  const auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return Error{"update document: no version"};
  std::string text = version->get<std::string>();
  // Takes off one leading "v", so "v1.4.0" becomes "1.4.0" while "vv1.4.0" fails the parse. The
  // stripped text is what the release carries as its version.
  if (!text.empty() && text[0] == 'v') text.erase(0, 1);
  if (!parse_semver(text)) return Error{"update document: version is not a semantic version"};
  // Comes before the platform lookup, so a document that offers nothing newer is no error even
  // without an entry for this platform. A running version that does not parse also ends here with
  // no offer.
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

// Used after the download and again before the install. The key is parsed from the settings on
// each call, and a bad key fails before the package is read.
Status verify_package(const context::UpdaterConfig& config, const std::filesystem::path& package,
                      const std::string& signature) {
  const auto key = parse_minisign_public_key(config.pubkey);
  if (!key) return key.error();
  const auto verified = verify_minisign(package, signature, *key);
  if (!verified) return verified.error();
  return ok_status();
}

Result<std::shared_ptr<const PackageFile>> download_update(const context::UpdaterConfig& config,
                                                           const UpdatePackage& release, const ChunkCallback& on_chunk,
                                                           const std::stop_token& stop) {
  // The address comes from the document, so the https test on the endpoint does not cover it. The
  // match is case-sensitive.
  if (release.url.rfind("https://", 0) != 0) return Error{"package address is not https"};
  auto package = PackageFile::create();
  if (!package) return package.error();
  if (auto fetched = fetch_package(config, release.url, **package, on_chunk, stop); !fetched) return fetched.error();
  // The signature is checked on the whole file, and the package is returned only when it holds;
  // the caller attaches it to the release.
  if (auto verified = verify_package(config, (*package)->path(), release.signature); !verified) return verified.error();
  return package;
}

}  // namespace qz::update
