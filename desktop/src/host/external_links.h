#pragma once
// Links that leave the program: the system's handler, then the fall-backs.

#include <functional>
#include <string>

namespace qz::host {

// Starts the system's default handler for a URL's scheme and tells `done` whether that worked,
// then or later.
using UrlOpener = std::function<void(const std::string& url, std::function<void(bool opened)> done)>;

// Opens outside links with one opener (the platform's by default; tests give their own).
class ExternalLinks {
 public:
  explicit ExternalLinks(UrlOpener opener);
  ExternalLinks();

  // Tries the URL itself, then for a Telegram web link its application form, then the browser
  // form of the URL; stops at the first that opens. Returns without waiting; nothing is reported.
  // Any thread.
  void open(const std::string& url) const;

 private:
  const UrlOpener opener_;
};

// The application form of a Telegram web link, or empty when the URL is not one.
std::string telegram_app_link(const std::string& url);

}  // namespace qz::host
