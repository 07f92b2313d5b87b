/*
 * Makes reduced JSON texts of table-of-contents files and caches them by path and copy name. A
 * request takes the file's size and time, looks for a matching entry, and otherwise parses the
 * file, applies the copy's change and stores the text. One lock lets a single parse run at a time;
 * a second guards the entries, their order of use and the byte count, which must change together.
 */
#include "server/routes/toc_cache.h"

#include <optional>
#include <system_error>

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "server/http/responses.h"

namespace qz::server {
namespace {

// What an entry costs beyond its text: the map and list nodes.
constexpr std::size_t kEntryOverhead = 256;

void strip_article_texts(Json& toc) {
  if (!toc.is_object()) return;
  const auto chapters = toc.find("chapters");
  if (chapters == toc.end() || !chapters->is_array()) return;
  for (auto& chapter : *chapters) {
    if (!chapter.is_object()) continue;
    const auto items = chapter.find("items");
    if (items == chapter.end() || !items->is_array()) continue;
    for (auto& item : *items) {
      if (item.is_object()) item.erase("text");
    }
  }
}

// A chapter without an `items` array counts as zero articles.
std::size_t articles_in(const Json& chapter) {
  if (!chapter.is_object()) return 0;
  const auto items = chapter.find("items");
  return items != chapter.end() && items->is_array() ? items->size() : 0;
}

// Chapters are kept whole. With chapters of 3, 4 and 5 articles and a wish for 5, the first two
// stay (7 articles), `total` is 12 and `more` is true.
void keep_first_chapters(Json& toc, std::size_t articles) {
  if (!toc.is_object()) return;
  const auto chapters = toc.find("chapters");
  if (chapters == toc.end() || !chapters->is_array()) return;
  std::size_t total = 0, kept = 0, end = 0;
  for (const auto& chapter : *chapters) {
    total += articles_in(chapter);
    // Tests the count before adding the chapter, so the one that reaches the wish is still kept; a
    // wish of 0 keeps none.
    if (kept < articles) {
      kept += articles_in(chapter);
      ++end;
    }
  }
  const bool more = end < chapters->size();
  chapters->erase(chapters->begin() + static_cast<std::ptrdiff_t>(end), chapters->end());
  toc["total"] = total;
  toc["more"] = more;
}

}  // namespace

TocCopy toc_without_texts() { return {"without texts", strip_article_texts}; }

TocCopy toc_first_chapters(std::size_t articles) {
  // The number is part of the name, so copies of different lengths get separate entries.
  return {"first " + std::to_string(articles), [articles](Json& toc) { keep_first_chapters(toc, articles); }};
}

// The caller must hold `lock_`, also while using the returned pointer. An entry with another size
// or time counts as a miss and stays until keep() replaces it.
std::shared_ptr<const std::string>* TocCopyCache::find(const std::string& key, const Identity& identity) {
  const auto it = entries_.find(key);
  if (it == entries_.end() || !(it->second.identity == identity)) return nullptr;
  // Splicing moves the list node itself, so the iterator stored in the entry stays valid.
  recent_.splice(recent_.begin(), recent_, it->second.recent);
  return &it->second.text;
}

std::size_t TocCopyCache::cost(const std::shared_ptr<const std::string>& text) const {
  return kEntryOverhead + (text ? text->size() : 0);
}

// The caller must hold `lock_`. An old entry under the key goes first, so its bytes are not
// counted twice.
void TocCopyCache::keep(const std::string& key, const Identity& identity, std::shared_ptr<const std::string> text) {
  if (const auto old = entries_.find(key); old != entries_.end()) {
    held_ -= cost(old->second.text) + key.size();
    recent_.erase(old->second.recent);
    entries_.erase(old);
  }
  const std::size_t added = cost(text) + key.size();
  // A copy larger than the whole cache is not stored; get() still returns its text.
  if (added > capacity_) return;
  recent_.push_front(key);
  entries_.emplace(key, Entry{identity, std::move(text), recent_.begin()});
  held_ += added;
  // Drops the least recently used entries. The new one is at the front and fits by itself, so the
  // loop stops before reaching it.
  while (held_ > capacity_) {
    const auto last = entries_.find(recent_.back());
    held_ -= cost(last->second.text) + last->first.size();
    entries_.erase(last);
    recent_.pop_back();
  }
}

Result<std::shared_ptr<const std::string>> TocCopyCache::get(const std::filesystem::path& path, const TocCopy& copy) {
  const auto present = is_present_file(path);
  if (!present) return present.error();
  if (!*present) return not_found();
  std::error_code ec;
  // Taken before the file is read: if the file changes in between, the entry carries the old
  // identity and the next request parses again.
  Identity identity;
  identity.size = std::filesystem::file_size(path, ec);
  if (!ec) identity.written = std::filesystem::last_write_time(path, ec);
  if (ec) {
    const Error error = file_access_error(ec.value());
    // Covers a file that disappears after the presence check.
    return error.kind == ErrorKind::not_found ? not_found() : error;
  }
  const std::string key = path.string() + '\n' + copy.name;
  {
    std::lock_guard guard(lock_);
    if (const auto* text = find(key, identity)) return *text;
  }
  std::lock_guard parsing(parse_lock_);
  {
    // Another request may have parsed it while this one waited.
    std::lock_guard guard(lock_);
    if (const auto* text = find(key, identity)) return *text;
  }
  auto toc = read_json_file_if_present(path);
  if (!toc) return toc.error();
  // Stays null when no JSON value was read. That null is stored too, so an unchanged broken file
  // is not parsed for each request.
  std::shared_ptr<const std::string> text;
  if (*toc) {
    copy.make(**toc);
    text = std::make_shared<const std::string>(to_json_text(**toc));
  }
  std::lock_guard guard(lock_);
  keep(key, identity, text);
  return text;
}

}  // namespace qz::server
