#include "voice/package_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/sha256_stream.h"
#include "common/utf8.h"
#include "platform/file_write.h"
#include "voice/file_check.h"
#include "voice/temporary_path.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr long kPieceBytes = 64 * 1024;
constexpr long kMaxRedirects = 10;
constexpr int kProgressStep = 5;
const std::string kNotInBuild = "файл не указан в сборке";

std::string os_error_of(const std::error_code& ec) { return os_error_text(ec.value()); }

struct Transfer {
  CURL* curl = nullptr;
  const DownloadItem* item = nullptr;
  std::string_view label;
  std::filesystem::path partial;
  int fd = -1;
  Sha256Stream hasher;
  long final_status = 0;  // the status of the answer that is not a redirect, once its head is in
  curl_off_t total = 1;
  curl_off_t received = 0;
  int last_percent = 0;
  std::optional<std::string> file_error;

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  bool open_partial() {
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      file_error = os_error_text(errno);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length >= 0 ? length : static_cast<curl_off_t>(item->size_mb) * 1000000;
    if (total < 1) total = 1;
    return true;
  }

  bool write_piece(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        file_error = os_error_text(errno);
        return false;
      }
      hasher.update(std::string_view(data + done, static_cast<std::size_t>(n)));
      done += static_cast<std::size_t>(n);
    }
    received += static_cast<curl_off_t>(size);
    const int percent = static_cast<int>(received * 100 / total);
    if (percent >= last_percent + kProgressStep) {
      emit_voice_status("loading", std::string(label) + ": " + std::to_string(percent) + "% из " +
                                       std::to_string(item->size_mb) + " МБ, один раз");
      last_percent = percent;
    }
    return true;
  }

  static bool is_success(long status) { return status >= 200 && status <= 299; }

  static std::size_t on_header(char* data, std::size_t, std::size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size);
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && !(status >= 300 && status <= 399)) t->final_status = status;
    }
    return size;
  }

  static std::size_t on_body(char* data, std::size_t, std::size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!is_success(t->final_status)) return 0;  // a failure's body is not kept
    if (t->fd < 0 && !t->open_partial()) return 0;
    return t->write_piece(data, size) ? size : 0;
  }
};

std::string transport_failure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "сайт не ответил вовремя";
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "соединение не установлено";
    default: return "соединение оборвалось";
  }
}

// One source: the complete, verified file at `partial`, or the failure's message.
Status fetch(const std::string& url, const DownloadItem& item, std::string_view label,
             const std::filesystem::path& partial) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error{"соединение не установлено"};
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Error{"соединение не установлено"};
  const auto read_timeout = voice_settings().read_timeout;
  Transfer t;
  t.curl = curl;
  t.item = &item;
  t.label = label;
  t.partial = partial;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kPieceBytes);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(read_timeout.count()));
  // Nothing received for that long, waiting for the head or inside the body, ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(read_timeout.count() / 1000)));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (t.file_error) return Error{*t.file_error};
  if (t.final_status != 0 && !Transfer::is_success(t.final_status)) {
    return Error{"сайт ответил " + std::to_string(t.final_status)};
  }
  if (result != CURLE_OK) return Error{t.final_status != 0 ? "загрузка оборвалась" : transport_failure(result)};
  if (t.final_status == 0) return Error{"соединение оборвалось"};
  if (t.fd < 0 && !t.open_partial()) return Error{*t.file_error};
  const int sync_error = ::fsync(t.fd) == 0 ? 0 : errno;
  const int close_error = ::close(t.fd) == 0 ? 0 : errno;
  t.fd = -1;
  if (sync_error != 0 || close_error != 0) return Error{os_error_text(sync_error != 0 ? sync_error : close_error)};
  if (t.hasher.finish() != item.sha256) return Error{"файл пришел поврежденным"};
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
