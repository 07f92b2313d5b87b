#pragma once
// The one outgoing HTTP client of the process: connections are shared between threads.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace qz::server {

class HttpClient {
 public:
  // A client whose requests take at most `default_timeout` each, from connecting to the last
  // byte of the body, unless a request sets a time-out of its own.
  static Result<std::shared_ptr<HttpClient>> create(std::chrono::milliseconds default_timeout);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::milliseconds default_timeout() const { return default_timeout_; }
  CURLSH* share() const { return share_; }

 private:
  HttpClient(std::chrono::milliseconds default_timeout, CURLSH* share);
  static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock_shared(CURL*, curl_lock_data data, void* self);

  std::chrono::milliseconds default_timeout_;
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace qz::server
