#include "voice/package_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/sha256_stream.h"
#include "common/utf8.h"
#include "net/http_client.h"
#include "platform/file_write.h"
#include "voice/file_check.h"
#include "voice/temporary_path.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
constexpr int kProgressStep = 5;
// A download of hundreds of megabytes takes as long as it takes; only the idle limit ends it.
constexpr auto kNoWholeLimit = std::chrono::milliseconds::zero();
const std::string kNotInBuild = "файл не указан в сборке";
const std::string kNotConnected = "соединение не установлено";

std::string os_error_of(const std::error_code& ec) { return os_error_text(ec.value()); }

bool is_success(int status) { return status >= 200 && status <= 299; }

// The temporary file one answer's body goes to, hashed as written, with the progress statuses.
struct PartialFile {
  const DownloadItem& item;
  std::string_view label;
  const std::filesystem::path& path;
  int fd = -1;
  Sha256Stream hasher;
  std::uint64_t total = 1;
  std::uint64_t received = 0;
  int last_percent = 0;
  std::optional<std::string> error;

  ~PartialFile() {
    if (fd >= 0) ::close(fd);
  }

  // Progress counts against the announced length, else the nominal size.
  bool open(std::optional<std::uint64_t> announced) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = os_error_text(errno);
      return false;
    }
    total = std::max<std::uint64_t>(1, announced.value_or(std::uint64_t{item.size_mb} * 1000000));
    return true;
  }

  bool write_piece(std::string_view piece) {
    for (std::size_t done = 0; done < piece.size();) {
      const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = os_error_text(errno);
        return false;
      }
      hasher.update(piece.substr(done, static_cast<std::size_t>(n)));
      done += static_cast<std::size_t>(n);
    }
    received += piece.size();
    const int percent = static_cast<int>(received * 100 / total);
    if (percent >= last_percent + kProgressStep) {
      emit_voice_status("loading", std::string(label) + ": " + std::to_string(percent) + "% из " +
                                       std::to_string(item.size_mb) + " МБ, один раз");
      last_percent = percent;
    }
    return true;
  }

  // The file on disk, then closed.
  Status finish() {
    if (fd < 0 && !open(std::nullopt)) return Error{*error};
    const int sync_error = ::fsync(fd) == 0 ? 0 : errno;
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    fd = -1;
    if (sync_error != 0 || close_error != 0) return Error{os_error_text(sync_error != 0 ? sync_error : close_error)};
    return ok_status();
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

// One source: the complete, verified file at `partial`, or the failure's message.
Status fetch(const std::string& url, const DownloadItem& item, std::string_view label,
             const std::filesystem::path& partial) {
  auto http = net::HttpClient::create(kNoWholeLimit);
  if (!http) return Error{kNotConnected};
  const auto read_timeout = voice_settings().read_timeout;
  PartialFile file{.item = item, .label = label, .path = partial};
  net::OutgoingRequest request;
  request.url = url;
  request.connect_timeout = read_timeout;
  // Nothing received for that long, waiting for the head or inside the body, ends the transfer.
  request.idle_timeout = read_timeout;
  request.receive_buffer_bytes = kReceiveBufferBytes;
  request.body_sink = [&file](const net::IncomingResponse& head, std::string_view piece,
                              std::optional<std::uint64_t> total) {
    if (!is_success(head.status)) return false;  // a failure's body is not kept
    if (file.fd < 0 && !file.open(total)) return false;
    return file.write_piece(piece);
  };
  const net::HttpResult result = (*http)->send(request);

  const int status = answer_status(result);
  if (file.error) return Error{*file.error};
  if (status != 0 && !is_success(status)) return Error{"сайт ответил " + std::to_string(status)};
  if (result.error) return Error{status != 0 ? "загрузка оборвалась" : transport_failure(*result.error)};
  if (status == 0) return Error{"соединение оборвалось"};
  if (const Status written = file.finish(); !written) return written;
  if (file.hasher.finish() != item.sha256) return Error{"файл пришел поврежденным"};
  return ok_status();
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

Result<std::filesystem::path> download_file(const DownloadItem& item, const std::filesystem::path& folder,
                                            std::string_view label) {
  if (!item.usable()) return Error{kNotInBuild};
  const std::string name = item.file_name();
  const std::filesystem::path destination = folder / name;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) {
    if (file_has_digest(destination, item.sha256)) return destination;
    std::filesystem::remove_all(destination, ec);
    if (ec) return Error{os_error_of(ec)};
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{os_error_of(ec)};

  const VoiceSettings& settings = voice_settings();
  const std::filesystem::path partial = temporary_path(folder, name, ".part");
  const std::string sources[] = {item.url, settings.mirror_prefixes[0] + name, settings.mirror_prefixes[1] + name};
  std::optional<std::string> first_failure;
  for (const std::string& source : sources) {
    const Status fetched = fetch(source, item, label, partial);
    if (fetched) {
      std::filesystem::rename(partial, destination, ec);
      if (ec) {
        const std::string failure = os_error_of(ec);
        std::filesystem::remove(partial, ec);
        return Error{failure};
      }
      platform::sync_folder(folder);
      remember_file_digest(destination, item.sha256);
      return destination;
    }
    if (!first_failure) first_failure = fetched.error().message;
  }
  std::filesystem::remove(partial, ec);
  const std::string primary_host = host_part(item.url);
  const std::string code_host = host_part(settings.code_host);
  std::string hosts = primary_host;
  if (code_host != primary_host) hosts += ", " + code_host;
  return Error{"не открылись " + hosts + " и " + host_part(settings.site_host) + " (" + *first_failure +
               "). Проверьте брандмауэр и антивирус: Zumbrix5 AI нужен выход в интернет"};
}

}  // namespace qz::voice
