/*
 * Creates the process's curl share handle, through which transfers reuse connections, DNS results
 * and TLS sessions, and supplies the locks that sharing needs. The time-out is only stored here
 * for callers to read.
 */
#include "server/http_client.h"

namespace qz::server {

Result<std::shared_ptr<HttpClient>> HttpClient::create(std::chrono::milliseconds default_timeout) {
  // Runs once even when threads race; a failure is remembered, so later calls fail as well.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error{curl_easy_strerror(global)};
  CURLSH* share = curl_share_init();
  if (share == nullptr) return Error{"curl_share_init failed"};
  // The client owns the handle from here on, so the early returns below free it through the
  // destructor.
  std::shared_ptr<HttpClient> client(new HttpClient(default_timeout, share));
  curl_share_setopt(share, CURLSHOPT_USERDATA, client.get());
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpClient::lock_shared);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock_shared);
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(share, CURLSHOPT_SHARE, data) != CURLSHE_OK) return Error{"curl_share_setopt failed"};
  }
  return client;
}

HttpClient::HttpClient(std::chrono::milliseconds default_timeout, CURLSH* share)
    : default_timeout_(default_timeout), share_(share) {}

// The mutexes still exist while this body runs, which matters because the cleanup itself may call
// the lock functions.
HttpClient::~HttpClient() { curl_share_cleanup(share_); }

// Called by libcurl on any thread that uses the shared handle.
void HttpClient::lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // One mutex for each kind of data; shared and exclusive access are both treated as exclusive.
  static_cast<HttpClient*>(self)->locks_[data].lock();
}

void HttpClient::unlock_shared(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpClient*>(self)->locks_[data].unlock();
}

}  // namespace qz::server
