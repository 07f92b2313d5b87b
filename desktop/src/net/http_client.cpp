#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <utility>

#include "common/ascii.h"
#include "net/bearer_rule.h"
#include "net/library_url.h"

namespace qz::net {
namespace {

constexpr size_t kMaxIdleSlots = 32;
constexpr long kMaxRedirects = 10;
constexpr long kIdleConnectionSeconds = 90;
// The library sends a call again, on the next kept connection, each time the one it used turns
// out dead before any answer; with one kept connection per slot that happens once at most.
constexpr long kKeptConnections = 1;
// The longest wait for the connection between two looks at the stop request.
constexpr int kPollMilliseconds = 1000;
// The most room a body kept whole takes at once, from its announced length or its limit.
constexpr std::uint64_t kBodyRoomLimit = std::uint64_t{64} << 20;

// Header lines come with their line end.
std::string_view trim(std::string_view text) { return ascii_trim(text, " \t\r\n"); }

// What the callbacks collect during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  const OutgoingRequest* request = nullptr;
  IncomingResponse response;
  bool following = false;  // redirects are followed, so a redirect's head is not the answer
  bool head_done = false;
  bool head_start = true;  // the next header line begins a head: its status line
  std::uint64_t received = 0;  // of the final answer's body
  bool over_limit = false;
  bool refused = false;  // by the body sink
};

// The answers the program takes: an interim (1xx) status as the last one, or a code that is no
// HTTP status, is a broken service.
bool is_answer_status(long status) { return status >= 200 && status <= 599; }

// The status of the answer being received, as the library read it.
int library_status(CURL* handle) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return static_cast<int>(status);
}

bool is_followed_redirect(const Transfer& t) {
  const int s = t.response.status;
  return t.following && s >= 300 && s < 400 && s != 304 && t.response.header("Location").has_value();
}

// Called by libcurl on the sending thread, once per header line of every answer (redirects and
// interim answers included).
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (trim(line).empty()) {
    // The end of a head; interim (1xx) answers are followed by another one.
    t.response.status = library_status(t.handle);
    t.head_done = t.response.status >= 200 && !is_followed_redirect(t);
    t.head_start = true;
    return n;
  }
  if (std::exchange(t.head_start, false)) {
    t.response.headers.clear();
    t.head_done = false;
    return n;  // the status line, which the library reads
  }
  // A name with white space or control characters in it (a folded line among them) names no
  // header the library takes either: it is no header of the answer.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  const std::string_view name = line.substr(0, colon);
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })) return n;
  t.response.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  return n;
}

// The body's length as the library frames it; nothing when the answer does not say.
std::optional<std::uint64_t> announced_length(CURL* handle) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// Called by libcurl on the sending thread with each piece of the body.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Whatever follows a head the program does not take is not handed on.
  if (!is_answer_status(library_status(t.handle))) return 0;
  const auto total = announced_length(t.handle);
  if (const auto& limit = t.request->body_limit) {
    // An answer that announces more than the limit ends at its first piece, one that does not
    // say once it passes the limit; its head stays.
    if ((total && *total > *limit) || t.received + n > *limit) {
      t.over_limit = true;
      return 0;
    }
  }
  t.received += n;
  if (t.request->body_sink) {
    if (!t.request->body_sink(t.response, std::string_view(data, n), total)) {
      t.refused = true;
      return 0;
    }
  } else {
    // A body kept whole takes its room once: growing it step by step would hold the old copy
    // beside the new one at every step. Pages not written yet take no memory.
    if (t.response.body.empty()) {
      const auto room = total ? total : t.request->body_limit;
      if (room && *room <= kBodyRoomLimit) t.response.body.reserve(static_cast<std::size_t>(*room));
    }
    t.response.body.append(data, n);
  }
  if (t.request->on_body_piece) t.request->on_body_piece(n, total);
  return n;
}

// Called by libcurl on the sending thread while the transfer runs; non-zero cuts it off.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

TransportFailure failure_kind(CURLcode code, const Transfer& t) {
  if (code == CURLE_OPERATION_TIMEDOUT) return TransportFailure::kTimeout;
  if (t.over_limit) return TransportFailure::kTooLarge;
  if (t.refused) return TransportFailure::kBodyRefused;
  return TransportFailure::kConnect;
}

struct HeaderSlist {
  curl_slist* list = nullptr;
  ~HeaderSlist() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

struct Mime {
  curl_mime* mime = nullptr;
  ~Mime() { curl_mime_free(mime); }
};

// Only a URL that names its scheme is sent: the library would guess "http" for "host:port/path".
bool names_http_scheme(std::string_view url) {
  const auto separator = url.find("://");
  return separator != std::string_view::npos &&
         (ascii_iequals(url.substr(0, separator), "http") || ascii_iequals(url.substr(0, separator), "https"));
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_iequals(h.first, name); });
}

}  // namespace

// The curl share handle (DNS answers and TLS sessions) and the idle transfer slots. A slot is a
// multi handle holding its kept-alive connection; each call runs a new easy handle in one, so no
// transfer meets anything a previous one left in its handle (this libcurl's header store keeps a
// pointer to a freed header across curl_easy_reset). The share handle's connection cache is not
// used: this libcurl does not support sharing connections between threads.
struct HttpClient::Pool {
  explicit Pool(CURLSH* handle) : share(handle) {}
  ~Pool() {
    for (CURLM* slot : idle) curl_multi_cleanup(slot);
    curl_share_cleanup(share);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Called by libcurl on any thread that uses the shared handle.
  static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->locks[data].lock();
  }
  static void unlock_shared(CURL*, curl_lock_data data, void* self) { static_cast<Pool*>(self)->locks[data].unlock(); }

  CURLM* take_slot() {
    {
      std::lock_guard guard(idle_lock);
      if (!idle.empty()) {
        CURLM* slot = idle.back();
        idle.pop_back();
        return slot;
      }
    }
    CURLM* slot = curl_multi_init();
    if (slot != nullptr) curl_multi_setopt(slot, CURLMOPT_MAXCONNECTS, kKeptConnections);
    return slot;
  }

  // Runs one transfer in a slot of its own, as curl_easy_perform would in the handle's.
  CURLcode perform(CURL* easy) {
    CURLM* slot = take_slot();
    if (slot == nullptr) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(slot, easy) != CURLM_OK) {
      give_back(slot);
      return CURLE_OUT_OF_MEMORY;
    }
    CURLcode code = CURLE_OK;
    CURLMcode failed = CURLM_OK;
    for (bool done = false; !done && failed == CURLM_OK;) {
      int running = 0;
      failed = curl_multi_poll(slot, nullptr, 0, kPollMilliseconds, nullptr);
      if (failed == CURLM_OK) failed = curl_multi_perform(slot, &running);
      if (failed != CURLM_OK || running != 0) continue;
      int left = 0;
      if (const CURLMsg* message = curl_multi_info_read(slot, &left); message != nullptr) {
        code = message->data.result;
        done = true;
      }
    }
    curl_multi_remove_handle(slot, easy);
    if (failed != CURLM_OK) {
      curl_multi_cleanup(slot);
      return failed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    }
    give_back(slot);
    return code;
  }

  void give_back(CURLM* slot) {
    {
      std::lock_guard guard(idle_lock);
      if (idle.size() < kMaxIdleSlots) {
        idle.push_back(slot);
        return;
      }
    }
    curl_multi_cleanup(slot);
  }

  CURLSH* share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_lock;
  std::vector<CURLM*> idle;  // transfer slots with their kept-alive connections
};

std::optional<std::string_view> IncomingResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (ascii_iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(std::chrono::milliseconds default_timeout) {
  // libcurl's global set-up is the process's own: made once, before the first client.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error{curl_easy_strerror(global)};
  CURLSH* share = curl_share_init();
  if (share == nullptr) return Error{"curl_share_init failed"};
  auto pool = std::make_unique<Pool>(share);
  curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get());
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock_shared);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock_shared);
  // Connections stay with the transfer slots (see Pool).
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(share, CURLSHOPT_SHARE, data) != CURLSHE_OK) return Error{"curl_share_setopt failed"};
  }
  return std::shared_ptr<HttpClient>(new HttpClient(default_timeout, std::move(pool)));
}

HttpClient::HttpClient(std::chrono::milliseconds default_timeout, std::unique_ptr<Pool> pool)
    : default_timeout_(default_timeout), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::send(const OutgoingRequest& request) {
  HttpResult result;
  // The URL is read once, here, and sent as read.
  const auto url = names_http_scheme(request.url) ? LibraryUrl::parse(request.url) : std::nullopt;
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    result.error = TransportError{TransportFailure::kConnect, "URL without an http or https scheme"};
    return result;
  }
  if (request.bearer_token && !may_send_bearer(*url, *request.bearer_token)) {
    result.error = TransportError{TransportFailure::kRefused, "a sign-in token may not go to this URL"};
    return result;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  CURL* curl = easy.get();
  if (curl == nullptr) {
    result.error = TransportError{TransportFailure::kConnect, "curl_easy_init failed"};
    return result;
  }

  Transfer transfer;
  transfer.handle = curl;
  transfer.request = &request;
  const bool follow_redirects = request.follow_redirects && !request.bearer_token;
  transfer.following = follow_redirects;
  char error_text[CURL_ERROR_SIZE] = {};
  HeaderSlist headers;
  Mime mime;
  bool built = true;

  curl_easy_setopt(curl, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_CURLU, url->handle());
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(default_timeout_).count()));
  // Only a call sent on a kept connection is sent again: a call that is not idempotent (a
  // question, a quota) goes on a new one.
  if (request.send_once || (request.method != "GET" && request.method != "HEAD")) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  }
  if (follow_redirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  }
  if (request.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  }
  if (request.idle_timeout) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.idle_timeout->count() / 1000)));
  }
  if (request.receive_buffer_bytes) {
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(*request.receive_buffer_bytes));
  }
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (!request.form.empty()) {
      mime.mime = curl_mime_init(curl);
      for (const auto& part : request.form) {
        curl_mimepart* p = curl_mime_addpart(mime.mime);
        built = built && p != nullptr && curl_mime_name(p, part.name.c_str()) == CURLE_OK &&
                curl_mime_data(p, part.data.data(), part.data.size()) == CURLE_OK &&
                (part.filename.empty() || curl_mime_filename(p, part.filename.c_str()) == CURLE_OK) &&
                (part.content_type.empty() || curl_mime_type(p, part.content_type.c_str()) == CURLE_OK);
      }
      curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (request.bearer_token) built = built && headers.add("Authorization: Bearer " + *request.bearer_token);
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    built = built && headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // No waiting for "100 Continue", and no form content type that the caller did not ask for.
  built = built && headers.add("Expect:");
  if (request.form.empty() && !has_header(request.headers, "Content-Type")) built = built && headers.add("Content-Type:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  CURLcode code = CURLE_OUT_OF_MEMORY;
  if (built) code = pool_->perform(curl);
  const int status = library_status(curl);
  // Gone before the header list and the form it points at.
  easy.reset();

  if ((status != 0 || code == CURLE_OK) && !is_answer_status(status)) {
    result.error = TransportError{TransportFailure::kConnect, "the service answered with status " + std::to_string(status)};
    return result;
  }
  transfer.response.status = status;
  if (code == CURLE_OK) {
    result.response = std::move(transfer.response);
    return result;
  }
  TransportError error;
  error.kind = failure_kind(code, transfer);
  error.unreachable = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                      code == CURLE_COULDNT_CONNECT;
  if (error.kind == TransportFailure::kTooLarge) {
    error.text = "the answer is longer than " + std::to_string(*request.body_limit) + " bytes";
  } else {
    error.text = curl_easy_strerror(code);
    if (error_text[0] != '\0') error.text += std::string(": ") + error_text;
  }
  if (transfer.head_done) result.response = std::move(transfer.response);
  result.error = std::move(error);
  return result;
}

}  // namespace qz::net
