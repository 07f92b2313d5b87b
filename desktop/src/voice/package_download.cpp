#include "voice/package_download.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/player_error.h"
#include "common/sha256_stream.h"
#include "common/utf8.h"
#include "net/http_client.h"
#include "platform/file_write.h"
#include "platform/output_file.h"
#include "voice/file_check.h"
#include "voice/temporary_path.h"
#include "voice/voice_input.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
constexpr int kProgressStep = 5;
constexpr auto kDownloadMode = static_cast<std::filesystem::perms>(0644);
// A download of hundreds of megabytes takes as long as it takes; only the idle limit ends it.
constexpr auto kNoWholeLimit = std::chrono::milliseconds::zero();
const std::string kNotInBuild = "файл не указан в сборке";
const std::string kNotConnected = "соединение не установлено";
const std::string kDamaged = "файл пришел поврежденным";
const std::string kStopped = "загрузка остановлена";

std::string os_error_of(const std::error_code& ec) { return os_error_text(ec.value()); }

bool is_success(int status) { return status >= 200 && status <= 299; }

// The most bytes an item's download may bring: its nominal size is approximate, so a quarter
// more and a megabyte.
std::uint64_t most_bytes(const DownloadItem& item) { return std::uint64_t{item.size_mb} * 1250000 + 1000000; }

// Why one source gave no file. A failure here (the disk, the folder) ends the download at once:
// another source would meet it again.
struct FetchFailure {
  std::string message;
  bool here = false;
};

// The temporary file one answer's body goes to, hashed as written, with the progress statuses.
struct PartialFile {
  VoiceInput& voice;
  const DownloadItem& item;
  std::string_view label;
  const std::filesystem::path& path;
  std::optional<platform::OutputFile> file;
  Sha256Stream hasher;
  std::uint64_t total = 1;
  std::uint64_t received = 0;
  int last_percent = 0;
  std::optional<std::string> error;

  // Progress counts against the announced length, else the nominal size.
  bool open(std::optional<std::uint64_t> announced) {
    auto created = platform::OutputFile::create(path, platform::CreateMode::replace, kDownloadMode);
    if (!created) {
      error = created.error().message;
      return false;
    }
    file = std::move(*created);
    total = std::max<std::uint64_t>(1, announced.value_or(std::uint64_t{item.size_mb} * 1000000));
    return true;
  }

  bool write_piece(std::string_view piece) {
    if (auto written = file->write(piece); !written) {
      error = written.error().message;
      return false;
    }
    hasher.update(piece);
    received += piece.size();
    const int percent = static_cast<int>(received * 100 / total);
    if (percent >= last_percent + kProgressStep) {
      emit_voice_status(voice, "loading",
                        std::string(label) + ": " + std::to_string(percent) + "% из " + std::to_string(item.size_mb) +
                            " МБ, один раз");
      last_percent = percent;
    }
    return true;
  }

  // The file on disk, then closed.
  Status finish() {
    if (!file && !open(std::nullopt)) return Error{*error};
    return file->finish();
  }
};

std::string transport_failure(const net::TransportError& error) {
  if (error.kind == net::TransportFailure::kTimeout) return "сайт не ответил вовремя";
  if (error.unreachable) return kNotConnected;
  return "соединение оборвалось";
}

// The status of the answer whose head arrived; 0 for none, and for a redirect that was not
// followed (no address, a 304).
int answer_status(const net::HttpResult& result) {
  if (!result.response) return 0;
  const int status = result.response->status;
  return status >= 300 && status <= 399 ? 0 : status;
}

// One source: the complete, verified file at `partial`, or why there is none.
std::optional<FetchFailure> fetch(VoiceInput& voice, const std::string& url, const DownloadItem& item,
                                  std::string_view label, const std::filesystem::path& partial,
                                  const std::stop_token& stop) {
  auto http = net::HttpClient::create(kNoWholeLimit);
  if (!http) return FetchFailure{kNotConnected};
  const auto read_timeout = voice.settings().read_timeout;
  PartialFile file{.voice = voice, .item = item, .label = label, .path = partial};
  net::OutgoingRequest request;
  request.url = url;
  request.connect_timeout = read_timeout;
  // Nothing received for that long, waiting for the head or inside the body, ends the transfer.
  request.idle_timeout = read_timeout;
  request.receive_buffer_bytes = kReceiveBufferBytes;
  request.body_limit = most_bytes(item);
  request.stop = stop;
  request.body_sink = [&file](const net::IncomingResponse& head, std::string_view piece,
                              std::optional<std::uint64_t> total) {
    if (!is_success(head.status)) return false;  // a failure's body is not kept
    if (!file.file && !file.open(total)) return false;
    return file.write_piece(piece);
  };
  const net::HttpResult result = (*http)->send(request);

  const int status = answer_status(result);
  if (file.error) return FetchFailure{*file.error, true};
  if (status != 0 && !is_success(status)) return FetchFailure{"сайт ответил " + std::to_string(status)};
  if (result.error && result.error->kind == net::TransportFailure::kTooLarge) return FetchFailure{kDamaged};
  if (result.error) return FetchFailure{status != 0 ? "загрузка оборвалась" : transport_failure(*result.error)};
  if (status == 0) return FetchFailure{"соединение оборвалось"};
  if (const Status written = file.finish(); !written) return FetchFailure{written.error().message, true};
  if (file.hasher.finish() != item.sha256) return FetchFailure{kDamaged};
  return std::nullopt;
}

}  // namespace

std::string host_part(std::string_view url) {
  const auto first = url.find('/');
  if (first == std::string_view::npos || first + 1 >= url.size()) return std::string(url);
  const auto start = url.find('/', first + 1);
  if (start == std::string_view::npos) return std::string(url);
  const auto end = url.find('/', start + 1);
  return std::string(url.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
}

namespace {

Result<std::filesystem::path> download_now(VoiceInput& voice, const DownloadItem& item,
                                           const std::filesystem::path& folder, std::string_view label,
                                           const std::stop_token& stop) {
  if (!item.usable()) return Error{kNotInBuild};
  const std::string name = item.file_name();
  const std::filesystem::path destination = folder / name;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) {
    if (file_has_digest(voice, destination, item.sha256)) return destination;
    std::filesystem::remove_all(destination, ec);
    if (ec) return Error{os_error_of(ec)};
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{os_error_of(ec)};

  const VoiceSettings& settings = voice.settings();
  const std::filesystem::path partial = temporary_path(folder, name, ".part");
  const std::string sources[] = {item.url, settings.mirror_prefixes[0] + name, settings.mirror_prefixes[1] + name};
  std::optional<std::string> first_failure;
  for (const std::string& source : sources) {
    const auto failure = fetch(voice, source, item, label, partial, stop);
    if (failure && (failure->here || stop.stop_requested())) {
      std::filesystem::remove(partial, ec);
      return Error{failure->here ? failure->message : kStopped};
    }
    if (!failure) {
      std::filesystem::rename(partial, destination, ec);
      if (ec) {
        const std::string rename_failure = os_error_of(ec);
        std::filesystem::remove(partial, ec);
        return Error{rename_failure};
      }
      platform::sync_folder(folder);
      remember_file_digest(voice.state().digests, destination, item.sha256);
      return destination;
    }
    if (!first_failure) first_failure = failure->message;
  }
  std::filesystem::remove(partial, ec);
  const std::string primary_host = host_part(item.url);
  const std::string code_host = host_part(settings.code_host);
  std::string hosts = primary_host;
  if (code_host != primary_host) hosts += ", " + code_host;
  return Error{"не открылись " + hosts + " и " + host_part(settings.site_host) + " (" + *first_failure +
               "). Проверьте брандмауэр и антивирус: Zumbrix5 AI нужен выход в интернет"};
}

}  // namespace

Result<std::filesystem::path> download_file(VoiceInput& voice, const DownloadItem& item,
                                            const std::filesystem::path& folder, std::string_view label,
                                            const std::stop_token& stop) {
  auto got = download_now(voice, item, folder, label, stop);
  // A disk that is full or will not take the file: the player reads it in Russian.
  if (!got) return Error{system_errors_for_player("voice download " + item.file_name(), got.error().message)};
  return got;
}

}  // namespace qz::voice
