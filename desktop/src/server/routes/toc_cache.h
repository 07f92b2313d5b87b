#pragma once
// The tables of contents without their article texts, kept ready to send: each file is parsed
// and written anew once, not once per request, one file at a time, and the copies kept are
// bounded in size.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/result.h"

namespace qz::server {

class StrippedTocCache {
 public:
  explicit StrippedTocCache(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

  // The answer text for the table of contents in `path` without its article texts; null when the
  // file does not hold valid JSON. The not-found error when it is absent, the unavailable error
  // when it cannot be read now (nothing of that is kept). A file changed on disk (its size or
  // time) is read again.
  Result<std::shared_ptr<const std::string>> get(const std::filesystem::path& path);

 private:
  struct Identity {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    Identity identity;
    std::shared_ptr<const std::string> text;
    std::list<std::string>::iterator recent;  // place in recent_
  };

  std::shared_ptr<const std::string>* find(const std::string& key, const Identity& identity);
  void keep(const std::string& key, const Identity& identity, std::shared_ptr<const std::string> text);
  std::size_t cost(const std::shared_ptr<const std::string>& text) const;

  const std::size_t capacity_;
  std::mutex parse_lock_;  // one file parsed at a time; taken before lock_
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;  // the most recently used first
  std::size_t held_ = 0;           // bytes of the texts kept
};

}  // namespace qz::server
