#pragma once
// Copies of the tables of contents kept ready to send (without the article texts, or only the
// first chapters): each copy of a file is parsed and written anew once, not once per request,
// one file at a time, and the copies kept are bounded in size.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::server {

// How one copy is made from the parsed file; copies of one file are told apart by their names.
struct TocCopy {
  std::string name;
  std::function<void(Json&)> make;
};

// The copy without the article texts: `text` removed from every object item of every object
// chapter's `items` array.
TocCopy toc_without_texts();

// The first chapters, texts and all, up to the one that brings the articles (the elements of
// their `items` arrays) to at least `articles`; the root gets `total`, the number of articles in
// all chapters, and `more`, whether chapters were left out. A root that is not an object or has
// no `chapters` array is left as it is.
TocCopy toc_first_chapters(std::size_t articles);

class TocCopyCache {
 public:
  explicit TocCopyCache(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

  // The answer text of `copy` of the table of contents in `path`; null when the file does not
  // hold valid JSON. The not-found error when it is absent, the unavailable error when it cannot
  // be read now (nothing of that is kept). A file changed on disk (its size or time) is read again.
  Result<std::shared_ptr<const std::string>> get(const std::filesystem::path& path, const TocCopy& copy);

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
